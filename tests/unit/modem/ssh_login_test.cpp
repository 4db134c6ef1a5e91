// The decisions of an SSH call: what each known_hosts outcome leads to and what the user is
// told, the typed trust answers, the order in which logins are tried, and the typed answers
// to login prompts (not shown unless asked for, edited, wiped).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "modem/ssh_auth_order.h"
#include "modem/ssh_host_key_check.h"
#include "modem/ssh_typed_answer.h"

namespace corvane {
namespace {

struct HostKeyRow {
  const char* name;
  SshKnownHost status;
  HostKeyAction action;
};

// Three refusals matter most here. A read error must not fall under kAsk, or the user could be
// invited to trust a key while the file may hold a different one for that host.
TEST(SshHostKey, EachKnownHostsOutcome) {
  const std::vector<HostKeyRow> rows = {
      {"known", SshKnownHost::kKnown, HostKeyAction::kAccept},
      {"not in the file", SshKnownHost::kUnknown, HostKeyAction::kAsk},
      {"no file yet", SshKnownHost::kNoFile, HostKeyAction::kAsk},
      {"changed", SshKnownHost::kChanged, HostKeyAction::kRefuse},
      {"another key type", SshKnownHost::kOtherType, HostKeyAction::kRefuse},
      {"file unreadable", SshKnownHost::kError, HostKeyAction::kRefuse},
  };
  for (const HostKeyRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DecideHostKey(row.status), row.action);
  }
}

// An answer counts when the whole line is the letter or the word, in either case. "an" shows that
// a prefix is not enough and " a" that blanks are not trimmed. "[A" is what a cursor-up key leaves
// once its ESC is dropped, so it must not pass for "a". "yes" does not say whether once or for
// good, so it stays undecided.
TEST(SshHostKey, TrustAnswers) {
  const std::vector<std::pair<std::string_view, TrustAnswer>> rows = {
      {"o", TrustAnswer::kOnce},        {"ONCE", TrustAnswer::kOnce},    {"a", TrustAnswer::kAlways},
      {"Always", TrustAnswer::kAlways}, {"n", TrustAnswer::kNo},         {"No", TrustAnswer::kNo},
      {"", TrustAnswer::kUndecided},    {"y", TrustAnswer::kUndecided},  {"yes", TrustAnswer::kUndecided},
      {"[A", TrustAnswer::kUndecided},  {" a", TrustAnswer::kUndecided}, {"an", TrustAnswer::kUndecided},
  };
  for (const auto& [line, answer] : rows) {
    SCOPED_TRACE(std::string(line));
    EXPECT_EQ(ReadTrustAnswer(line), answer);
  }
}

TEST(SshHostKey, Texts) {
  const SshHostKey key{"ssh-ed25519", "SHA256:abcDEF123"};
  EXPECT_EQ(KnownHostName("bbs.example.org", 22), "bbs.example.org");
  // Any port but 22 becomes part of the name, in the [host]:port form that known_hosts uses. The
  // brackets also keep the colons of an IPv6 address apart from the port.
  EXPECT_EQ(KnownHostName("bbs.example.org", 2222), "[bbs.example.org]:2222");
  EXPECT_EQ(KnownHostName("::1", 2222), "[::1]:2222");

  // The texts are searched for fragments, so their wording may change around these parts, but the
  // name, the key line and the choices must stay.
  const std::string question = HostKeyQuestion("bbs.example.org", 2222, key);
  EXPECT_NE(question.find("[bbs.example.org]:2222 is not known"), std::string::npos);
  EXPECT_NE(question.find("Its key:\r\n  ssh-ed25519 SHA256:abcDEF123\r\n"), std::string::npos);
  EXPECT_NE(question.find("(O)nce, (A)lways"), std::string::npos);
  EXPECT_NE(question.find("then Enter"), std::string::npos);

  const std::string changed = HostKeyRefusal("bbs.example.org", 22, key, SshKnownHost::kChanged);
  EXPECT_NE(changed.find("HAS CHANGED"), std::string::npos);
  EXPECT_NE(changed.find("\r\n  ssh-ed25519 SHA256:abcDEF123\r\n"), std::string::npos);
  // The command must name the entry exactly as KnownHostName writes it, or ssh-keygen would not
  // find it. The quotes keep a shell from reading the brackets of the port 2222 form below as a
  // pattern.
  EXPECT_NE(changed.find("ssh-keygen -R 'bbs.example.org'\r\n"), std::string::npos);
  const std::string otherType = HostKeyRefusal("h.example", 2222, key, SshKnownHost::kOtherType);
  EXPECT_NE(otherType.find("another type"), std::string::npos);
  EXPECT_NE(otherType.find("ssh-keygen -R '[h.example]:2222'"), std::string::npos);
  EXPECT_NE(HostKeyRefusal("h.example", 22, key, SshKnownHost::kError).find("cannot be read"), std::string::npos);
}

struct AuthOrderRow {
  const char* name;
  SshAuthMethods allowed;  // what the server offers after "none" was denied
  bool agent;
  // Each key gets a turn of its own, so 2 keys give two kKey entries in a row.
  size_t keys;
  std::vector<SshAuthMethod> order;  // until kGiveUp
};

TEST(SshAuthOrder, MethodsInTurn) {
  using M = SshAuthMethod;
  // By position, the second flag offers password, the third public keys and the fourth
  // keyboard-interactive. The agent has no flag of its own: it goes with the third, ahead of the
  // key files.
  const SshAuthMethods all{false, true, true, true};
  const std::vector<AuthOrderRow> rows = {
      {"everything offered",
       all,
       true,
       2,
       {M::kNone, M::kAgent, M::kKey, M::kKey, M::kKeyboardInteractive, M::kKeyboardInteractive,
        M::kKeyboardInteractive, M::kPassword, M::kPassword, M::kPassword, M::kGiveUp}},
      {"no agent socket, no keys",
       all,
       false,
       0,
       {M::kNone, M::kKeyboardInteractive, M::kKeyboardInteractive, M::kKeyboardInteractive, M::kPassword, M::kPassword,
        M::kPassword, M::kGiveUp}},
      {"keys only", {false, false, true, false}, true, 1, {M::kNone, M::kAgent, M::kKey, M::kGiveUp}},
      {"password only: the agent and keys are not tried",
       {false, true, false, false},
       true,
       3,
       {M::kNone, M::kPassword, M::kPassword, M::kPassword, M::kGiveUp}},
      {"nothing offered", {}, true, 1, {M::kNone, M::kGiveUp}},
  };
  for (const AuthOrderRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The progress object is all that carries over from one call to the next, so each row needs a
    // fresh one to start again at "none".
    SshAuthProgress progress;
    std::vector<SshAuthMethod> order;
    // "none" comes first, before the server has said what it offers.
    order.push_back(NextSshAuthMethod(SshAuthMethods{}, row.agent, row.keys, progress));
    // The limit ends the loop if kGiveUp never comes; the longest expected order has 11 entries.
    while (order.size() < 20 && order.back() != M::kGiveUp) {
      order.push_back(NextSshAuthMethod(row.allowed, row.agent, row.keys, progress));
    }
    EXPECT_EQ(order, row.order);
  }
}

TEST(SshAuthOrder, WhatTheServerStillOffersDecides) {
  // A partial success (a key, then a password as a second factor) leaves password alone.
  SshAuthProgress progress;
  EXPECT_EQ(NextSshAuthMethod({}, false, 1, progress), SshAuthMethod::kNone);
  // The offer differs on each call, as it does when a server accepts one factor and asks for
  // another. The choice must follow the current offer and not a list fixed at the start.
  EXPECT_EQ(NextSshAuthMethod({false, false, true, false}, false, 1, progress), SshAuthMethod::kKey);
  EXPECT_EQ(NextSshAuthMethod({false, true, false, false}, false, 1, progress), SshAuthMethod::kPassword);
}

// Returns what the user would see for these bytes, which is separate from the text being
// collected.
std::string Feed(TypedAnswer& answer, std::string_view bytes) {
  std::string shown;
  for (char c : bytes) answer.Feed(static_cast<uint8_t>(c), shown);
  return shown;
}

TEST(SshTypedAnswer, HiddenUnlessEchoed) {
  TypedAnswer answer;
  answer.Begin(false);
  // The literal is split because "\x08et" would take the "e" as a further hex digit. The backspace
  // removes the "r", so "s3cr" and "et" give "s3cet".
  EXPECT_EQ(Feed(answer,
                 "s3cr\x08"
                 "et"),
            "");
  EXPECT_FALSE(answer.Done());
  // Enter moves to a new line even when the answer is hidden.
  EXPECT_EQ(Feed(answer, "\r"), "\r\n");
  EXPECT_TRUE(answer.Done());
  EXPECT_EQ(answer.Text(), "s3cet");
  EXPECT_STREQ(answer.CString(), "s3cet");
  // Nothing more is taken once it is done.
  EXPECT_EQ(Feed(answer, "xyz"), "");
  EXPECT_EQ(answer.Text(), "s3cet");

  // Begin on a finished answer must drop the old text and the done state, otherwise "guest" would
  // be ignored like "xyz" above.
  answer.Begin(true);
  EXPECT_EQ(Feed(answer,
                 "guest\x7f"
                 "T\r"),
            "guest\b \bT\r\n");
  EXPECT_EQ(answer.Text(), "guesT");
}

TEST(SshTypedAnswer, Editing) {
  struct Row {
    const char* name;
    std::string_view typed;
    std::string_view answer;
  };
  // In the backspace row the first two find nothing to delete, the next three remove "b" and "a"
  // and then find nothing again, which leaves "c". LF does not end an answer; CR does.
  const std::vector<Row> rows = {
      {"empty: Enter alone", "\r", ""},
      {"backspace past the start",
       "\x08\x08"
       "ab\x08\x08\x08"
       "c\r",
       "c"},
      {"Ctrl-U clears", "wrong\x15right\r", "right"},
      {"LF and control bytes ignored",
       "\n"
       "a\x1b"
       "b\x01\r",
       "ab"},
      {"8-bit characters kept", "p\xe4ss\r", "p\xe4ss"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TypedAnswer answer;
    answer.Begin(false);
    Feed(answer, row.typed);
    EXPECT_TRUE(answer.Done());
    EXPECT_EQ(answer.Text(), row.answer);
  }
}

TEST(SshTypedAnswer, LongAnswerKeepsItsCapacityAndWipes) {
  TypedAnswer answer;
  answer.Begin(false);
  // The 50 characters past the capacity are dropped without disturbing those already held.
  Feed(answer, std::string(TypedAnswer::kCapacity + 50, 'x') + "\r");
  EXPECT_EQ(answer.Text(), std::string(TypedAnswer::kCapacity, 'x'));
  // The terminator needs a place beyond the kCapacity characters, or a full answer would lose its
  // last one.
  EXPECT_EQ(std::string_view(answer.CString()).size(), TypedAnswer::kCapacity);
  answer.Wipe();
  EXPECT_FALSE(answer.Done());
  EXPECT_EQ(answer.Text(), "");
  // The characters themselves are gone, not only the length.
  const char* buffer = answer.CString();
  // The check covers the whole capacity because the answer had filled it, so a wipe that cleared
  // just the first byte would fail here.
  for (size_t i = 0; i < TypedAnswer::kCapacity; ++i) ASSERT_EQ(buffer[i], '\0');
}

}  // namespace
}  // namespace corvane
