#!/usr/bin/env bash
# Redialing from the directory on a serial line, the test playing the modem, with three
# attempts: NO CARRIER and the numeric BUSY (7) each bring the same dial command again after
# the pause, and nothing else; CONNECT on the last attempt, after which the board's ANSI text
# is the emulation's (no escape shown as text). A key typed while a dial is under way goes to
# the modem as before, and the NO CARRIER that follows is not dialed again. A board busy
# three times is given up, and not dialed a fourth time. A modem that gives no answers leaves
# the board's first byte to the emulation.
source "$CORVANE_E2E_LIB"
e2e_init
e2e_pty_pair
e2e_peer_record

row0() { e2e_screen | sed -n 1p; }

e2e_start_modem_line CORVANE_REDIAL_PAUSE=1 CORVANE_REDIAL_ATTEMPTS=3

e2e_open_directory
e2e_keys 3
e2e_expect_peer_exactly 'ATDT(717)555-0103 \r'
e2e_peer_send '\r\nNO CARRIER\r\n'
e2e_wait_screen '^Dialing  The Particles! BBS +Attempt 2 of 3 in 1 s, any key stops'
e2e_expect_peer_exactly 'ATDT(717)555-0103 \r'
e2e_wait_screen '^Dialing  The Particles! BBS +Attempt 2 of 3 *$'
e2e_peer_send '7\r'
e2e_expect_peer_exactly 'ATDT(717)555-0103 \r'
e2e_wait_screen '^Dialing  The Particles! BBS +Attempt 3 of 3 *$'
e2e_peer_send '\r\nCONNECT 2400\r\n\033[1mWelcome\033[0m, caller'
e2e_wait_screen '^Welcome, caller'
e2e_screen_lacks '\[1m' || e2e_fail "the board's escape was shown as text"
e2e_screen_matches '^CONNECT 2400' || e2e_fail "CONNECT not shown"

# A key during the dial reaches the modem (which gives the dial up); no redial follows.
e2e_open_directory
e2e_keys 1
e2e_expect_peer_exactly 'ATDT(714)555-0101 \r'
e2e_keys a
e2e_expect_peer_exactly 'a'
e2e_peer_send '\r\nNO CARRIER\r\n'
e2e_wait_screen '^NO CARRIER'
# This waits for something that must not happen: the pause and a second.
sleep 2
row0 | grep -qE '^Dialing  Vertrauen *$' || e2e_fail "redialed after the key: $(row0)"
[ ! -s "$E2E_DIR/peer.out" ] || e2e_fail "sent after the key: [$(e2e_peer_bytes)]"

e2e_open_directory
e2e_keys 5
for attempt in 1 2 3; do
  e2e_expect_peer_exactly 'ATDT(708)555-0105 \r'
  e2e_peer_send '\r\nBUSY\r\n'
done
e2e_wait_screen '^Dialing  20 For Beers +No connection after 3 attempts *$'
# Again a wait for what must not happen: the pause and a second.
sleep 2
[ ! -s "$E2E_DIR/peer.out" ] || e2e_fail "dialed after giving up: [$(e2e_peer_bytes)]"

# A modem that gives no answers (ATQ1) on a line whose carrier is not watched: the board's
# first byte, an ESC, ends the watch and is still the emulation's, not shown as text.
e2e_keys M-c M-d
e2e_wait_screen 'Enter Choice or Number to Dial=>'
e2e_keys 2
e2e_expect_peer_exactly 'ATDT(626)555-0102 \r'
e2e_peer_send '\033[1mSilent\033[0m modem'
e2e_wait_screen '^Silent modem'
e2e_screen_lacks '\[1m' || e2e_fail "the board's first escape was shown as text"

e2e_exit_yes
echo PASS
