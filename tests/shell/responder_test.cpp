/*
 * Checks that shell::Responder hands its callback one answer only, as JSON text with a flag that
 * is true for a resolution and false for a rejection. A value JSON cannot carry is delivered as a
 * rejection that gives the reason.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/invocation.hpp"

namespace {

namespace json = boost::json;

// One delivery as the callback received it. The defaulted equality lets the whole list of
// deliveries be compared with one expectation.
struct Delivered {
  bool ok;
  std::string text;
  friend bool operator==(const Delivered&, const Delivered&) = default;
};

// The backend gets each answer as JSON text, once; a value JSON cannot carry rejects the call
// with the reason rather than leaving it unanswered.
TEST(Responder, HandsTheBackendJsonTextOnce) {
  struct Case {
    std::string name;
    void (*answer)(const shell::Responder&);
    Delivered expected;
  };
  const Case cases[] = {
      {"value",
       [](const shell::Responder& r) {
         r.resolve(json::array{1, "two"});
       },
       {true, R"([1,"two"])"}},
      {"written text",
       [](const shell::Responder& r) { r.resolve(shell::JsonText{R"({"a":1})"}); },
       {true, R"({"a":1})"}},
      {"rejection",
       [](const shell::Responder& r) { r.reject(json::value("io: gone")); },
       {false, R"("io: gone")"}},
      {"not UTF-8",
       [](const shell::Responder& r) { r.resolve(json::value("\xFF")); },
       {false, R"("cannot serialise a string that is not UTF-8 as JSON")"}},
  };
  for (const auto& c : cases) {
    std::vector<Delivered> delivered;
    const shell::Responder responder([&delivered](bool ok, shell::JsonText answer) {
      delivered.push_back({ok, std::move(answer.text)});
    });
    // Answering twice and then resolving with null must leave exactly the first answer delivered;
    // every later call is dropped silently, yet answered() still reports true.
    c.answer(responder);
    c.answer(responder);
    responder.resolve(nullptr);
    EXPECT_EQ(delivered, std::vector<Delivered>{c.expected}) << c.name;
    EXPECT_TRUE(responder.answered());
  }
}

}  // namespace
