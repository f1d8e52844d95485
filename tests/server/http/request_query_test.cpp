#include "server/http/request_query.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace vantrel::http {
namespace {

// What a query reads as, in one line: the fields found, or the rule that refused it.
std::string Outcome(std::string_view query) {
  const Expected<RequestQuery, QueryError> read = ReadRequestQuery(query);
  if (!read) return "refused: " + std::string(QueryErrorText(read.error()));
  std::string said;
  if (read->after) said += " after " + std::to_string(*read->after);
  if (read->since_seconds) said += " since " + std::to_string(*read->since_seconds);
  if (read->history_seconds) said += " history " + std::to_string(*read->history_seconds);
  return said.empty() ? "nothing" : said.substr(1);
}

TEST(RequestQueryTest, ReadsEachFieldOnceAndRefusesBadOrRepeatedOnes) {
  struct Case {
    std::string query;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"", "nothing"},
      {"x=1&ws=ws://127.0.0.1:4000/", "nothing"},
      {"after=0", "after 0"},
      {"after=0&since=600", "after 0 since 600"},
      {"since=5&after=0", "after 0 since 5"},
      {"history=60", "history 60"},
      {"a=1&history=60&b", "history 60"},
      {"history=4294967295", "history 4294967295"},
      {"after=4611686018427387904", "after 4611686018427387904"},
      {"after=007", "after 7"},
      {"&&after=3&", "after 3"},
      {"after=1&since=2&history=3", "after 1 since 2 history 3"},
      // Names as written, nothing decoded.
      {"History=x&%61fter=x&after =1&since", "refused: since must be whole seconds, 0 or more"},
      {"History=x&%61fter=x&after =1", "nothing"},
      {"after=-1", "refused: after must be a record number, 0 or more"},
      {"after=+1", "refused: after must be a record number, 0 or more"},
      {"after= 1", "refused: after must be a record number, 0 or more"},
      {"after=1.0", "refused: after must be a record number, 0 or more"},
      {"after=", "refused: after must be a record number, 0 or more"},
      {"after", "refused: after must be a record number, 0 or more"},
      {"after=0x10", "refused: after must be a record number, 0 or more"},
      {"after=%31", "refused: after must be a record number, 0 or more"},
      {"after=4611686018427387905", "refused: after must be a record number, 0 or more"},
      {"after=99999999999999999999999", "refused: after must be a record number, 0 or more"},
      {"since=1.5", "refused: since must be whole seconds, 0 or more"},
      {"since=4294967296", "refused: since must be whole seconds, 0 or more"},
      {"history=x", "refused: history must be whole seconds, 0 or more"},
      {"history=", "refused: history must be whole seconds, 0 or more"},
      {"history=-5", "refused: history must be whole seconds, 0 or more"},
      {"history=60=1", "refused: history must be whole seconds, 0 or more"},
      {"after=1&after=1", "refused: after is given more than once"},
      {"since=1&after=0&since=2", "refused: since is given more than once"},
      {"history=60&history=1", "refused: history is given more than once"},
      // The first fault refuses, whatever follows.
      {"history=60&history=x", "refused: history is given more than once"},
      {"history=x&history=60", "refused: history must be whole seconds, 0 or more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Outcome(c.query), c.outcome);
  }
}

TEST(RequestQueryTest, TheQueryIsWhatFollowsTheFirstQuestionMark) {
  EXPECT_EQ(QueryOf("/records"), "");
  EXPECT_EQ(QueryOf("/?"), "");
  EXPECT_EQ(QueryOf("/x?history=1?after=2"), "history=1?after=2");
}

}  // namespace
}  // namespace vantrel::http
