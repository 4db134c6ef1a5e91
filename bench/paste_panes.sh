# shellcheck shell=bash disable=SC2034,SC2154  # sourced: the caller sets bench_dir and reads what this sets
# What bench/paste.sh and bench/echo_latency.sh share: Corvane, minicom and picocom, each in
# its own 80x25 pane (one session each) of one tmux server, each on its own line of the same
# kind (a socat pseudo-terminal pair: the program opens one end, the bench holds the other as
# the remote), with the cores pinned; CPU time of a process, and medians.
# Sourced, not run. The caller sets bench_dir (a scratch directory, removed at the end) and
# calls panes_setup BIN before anything else.

panes_programs=(corvane minicom picocom)
panes_servers=()
panes_pids=()

panes_cleanup() {
  local s p
  for s in "${panes_servers[@]}"; do tmux -L "$s" kill-server 2>/dev/null || true; done
  for p in "${panes_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$bench_dir"
}

panes_until() {  # SECONDS COMMAND...
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -ge $deadline ] && return 1; sleep 0.02; done
}

# The N cores with the most idle time over half a second, most idle first, core 0 (which
# takes most interrupts) left out, each as "core busy%" on its own line (BENCH_CORES, a
# comma-separated list, overrides): seven engineers share the machine.
panes_pick_cores() {  # N
  local a b
  a=$(grep '^cpu[0-9]' /proc/stat)
  sleep 0.5
  b=$(grep '^cpu[0-9]' /proc/stat)
  paste <(echo "$a") <(echo "$b") | awk -v want=" ${BENCH_CORES:+${BENCH_CORES//,/ }} " '{
    # Fields: name user nice system idle iowait irq softirq steal ..., twice.
    half = NF / 2; name = substr($1, 4)
    busy = 0; total = 0
    for (i = 2; i <= 9; i++) { d = $(i + half) - $i; total += d; if (i != 5 && i != 6) busy += d }
    share = (total > 0 ? 100 * busy / total : 0)
    if (want != "  ") { if ((p = index(want, " " name " ")) > 0) printf "%s %.0f %d\n", name, share, p; next }
    if (name != "0") printf "%s %.0f %.4f\n", name, share, share
  }' | sort -k3,3g -k1,1n | head -"$1" | cut -d' ' -f1,2
}

# Busy share of each named core over the last interval, for the report ("3:2% 5:1%").
panes_core_load() {  # CORE...
  local a b
  a=$(grep '^cpu[0-9]' /proc/stat)
  sleep 0.5
  b=$(grep '^cpu[0-9]' /proc/stat)
  paste <(echo "$a") <(echo "$b") | awk -v want=" $* " '{
    half = NF / 2; name = substr($1, 4)
    if (index(want, " " name " ") == 0) next
    busy = 0; total = 0
    for (i = 2; i <= 9; i++) { d = $(i + half) - $i; total += d; if (i != 5 && i != 6) busy += d }
    printf "%s:%.0f%% ", name, (total > 0 ? 100 * busy / total : 0)
  }'
}

# CPU time in nanoseconds of all the live threads of a process (scheduler run time).
panes_cpu_ns() {  # PID
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.0f", n + 0 }'
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : 0 }'; }
# "min-max" of the values.
spread() { tr ' ' '\n' | grep . | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }'; }

# The five cores picked and the bench's shell pinned to its own; the tmux server started on
# its core with an idle session. Sets panes_cores_program, panes_core_tmux, panes_core_line,
# panes_core_bench, panes_busy_picked and panes_tmux.
panes_pin_and_serve() {
  local cores picked
  picked=$(panes_pick_cores 5)
  read -r -a cores <<<"$(cut -d' ' -f1 <<<"$picked" | tr '\n' ' ')"
  [ ${#cores[@]} -eq 5 ] || { echo "need five cores, found: ${cores[*]}" >&2; exit 1; }
  # How busy they were when picked, for the report ("3:2% 5:1%").
  panes_busy_picked=$(awk '{ printf "%s:%s%% ", $1, $2 }' <<<"$picked")
  panes_cores_program="${cores[0]},${cores[1]}"
  panes_core_tmux=${cores[2]}
  panes_core_line=${cores[3]}
  panes_core_bench=${cores[4]}
  taskset -cp "$panes_core_bench" $$ >/dev/null
  panes_serve_tmux "corvane-panes-$$" "$panes_core_tmux"
}

# The tmux server NAME started on CORE with an idle 80x25 session, in the UTF-8 locale the
# panes need; sets panes_tmux, and the cleanup ends the server.
panes_serve_tmux() {  # NAME CORE
  export LC_ALL=C.UTF-8
  panes_tmux=$1
  panes_servers+=("$panes_tmux")
  taskset -c "$2" tmux -L "$panes_tmux" -f /dev/null start-server \; \
    set-option -g default-terminal tmux-256color \; set-option -g status off \; \
    new-session -d -s idle -x 80 -y 25 "sleep 100000" || { echo "tmux did not start" >&2; exit 1; }
}

# Cores: two for the program under test (Corvane's main and I/O threads; minicom and picocom
# get the same two), one for the tmux server, one for the lines (socat) and the remote's
# reader, one for the bench itself (this shell and what it starts to watch and time).
# Starts the tmux server and the three programs, each past its start-up, with its line idle.
# Sets panes_cores_program, panes_core_tmux, panes_core_line, panes_core_bench,
# panes_busy_picked, and for each
# program P: line_P (the remote's descriptor, read and write), pid_P, relay_P (its socat).
panes_setup() {  # CORVANE_BIN
  local bin=$1
  panes_pin_and_serve
  mkdir -p "$bench_dir/home" "$bench_dir/mhome"
  local p com peer fd
  for p in "${panes_programs[@]}"; do
    com="$bench_dir/$p.com"
    peer="$bench_dir/$p.peer"
    taskset -c "$panes_core_line" socat pty,raw,echo=0,link="$com" pty,raw,echo=0,link="$peer" 2>/dev/null &
    panes_pids+=($!)
    printf -v "relay_$p" %s $!
    panes_until 10 test -e "$com" -a -e "$peer" || { echo "no line for $p" >&2; exit 1; }
    exec {fd}<>"$peer"
    printf -v "line_$p" %s "$fd"
  done
  local pin="taskset -c $panes_cores_program"
  tmux -L "$panes_tmux" new-session -d -s corvane -x 80 -y 25 \
    "exec env CORVANE=$bench_dir/home CORVANE_COM1=$bench_dir/corvane.com $pin $bin 2>$bench_dir/corvane.err"
  tmux -L "$panes_tmux" new-session -d -s minicom -x 80 -y 25 \
    "exec env HOME=$bench_dir/mhome $pin minicom -o -w -D $bench_dir/minicom.com -b 115200"
  tmux -L "$panes_tmux" new-session -d -s picocom -x 80 -y 25 \
    "exec $pin picocom -b 115200 $bench_dir/picocom.com"
  # Corvane: the graphics title takes a key sent while it shows, after its slide; the about
  # screen takes one after three seconds; then the setup string goes out and the terminal runs.
  # shellcheck disable=SC2317  # called through panes_until
  title_shown() { tmux -L "$panes_tmux" capture-pane -p -e -t corvane | grep -q $'\e\\[[0-9;]*[1-9][0-9;]*m'; }
  panes_until 15 title_shown || { echo "Corvane: no title screen" >&2; exit 1; }
  tmux -L "$panes_tmux" send-keys -t corvane Enter
  panes_until 15 panes_shows corvane 'Press any key to continue' || { echo "Corvane: no about screen" >&2; exit 1; }
  tmux -L "$panes_tmux" send-keys -t corvane Enter
  panes_until 15 panes_shows corvane 'Alt F1 Help' || { echo "Corvane: no terminal" >&2; exit 1; }
  panes_until 15 panes_lacks corvane 'Initializing' || { echo "Corvane: still initializing" >&2; exit 1; }
  panes_until 15 panes_shows minicom 'Welcome to minicom' || { echo "minicom did not start" >&2; exit 1; }
  panes_until 15 panes_shows picocom 'Terminal ready' || panes_until 5 panes_pid picocom ||
    { echo "picocom did not start" >&2; exit 1; }
  for p in "${panes_programs[@]}"; do
    printf -v "pid_$p" %s "$(panes_pid "$p")"
    panes_drain "$p" >/dev/null
  done
}

panes_shows() { tmux -L "$panes_tmux" capture-pane -p -t "$1" | grep -q -- "$2"; }
panes_lacks() { ! panes_shows "$@"; }
panes_pid() { tmux -L "$panes_tmux" display-message -p -t "$1" '#{pane_pid}' | grep .; }

# Reads what the program has sent on its line and not yet been read, in 0.3 s pieces until
# one brings nothing; prints the count.
panes_drain() {  # PROGRAM
  local fd="line_$1" n total=0
  while n=$( (taskset -c "$panes_core_line" timeout 0.3 cat <&"${!fd}" || true) | wc -c) && [ "$n" -gt 0 ]; do
    total=$((total + n))
  done
  echo "$total"
}
