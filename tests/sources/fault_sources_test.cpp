// A marker source (PPTV, through WebRequest), a pattern source (Tencent Video,
// through DirectHttpRequest) and the home feed against every case of the
// hostile server: each run ends and writes no rows, or the rows of the part of
// the page that arrived where its client keeps a cut body.
//
// The two stalling cases are left to the clients' own tests, which set short
// time-outs: a source uses its client's default time-out (15 s, 30 s), which
// the stall would only wait out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/curl_easy.h"
#include "sources/home_feed.h"
#include "sources/sources.h"
#include "tests/sources/source_test_support.h"
#include "tests/support/fault_server.h"

namespace raziriz {
namespace {

using testing::FakeSite;
using testing::FaultCase;
using testing::FaultServer;
using testing::RecordingList;
using testing::Row;

const CurlGlobal gCurl;

// The cases that send the page whole and then fail: a client that keeps a cut
// body has all of the page.
bool CarriesWholePage(FaultCase fault) {
  return fault == FaultCase::CloseMidBody || fault == FaultCase::MalformedChunk ||
         fault == FaultCase::HugeContentLength;
}

bool Stalls(FaultCase fault) { return fault == FaultCase::NeverAnswers || fault == FaultCase::StallMidBody; }

struct Reader {
  const char* name;
  std::string page;         // what the page-carrying cases send
  std::string floodMarker;  // the start marker the reader looks for
  void (*run)(PosterList& list, const std::string& baseUrl);
  bool keepsCutBody;  // its client gives back the part that arrived
};

void RunPptv(PosterList& list, const std::string& baseUrl) { LoadPptvPosters(list, {.baseUrl = baseUrl}); }
void RunTencent(PosterList& list, const std::string& baseUrl) { LoadTencentPosters(list, {.baseUrl = baseUrl}); }
void RunHomeFeed(PosterList& list, const std::string& baseUrl) {
  LoadHomeFeedRows(list, FetchHomeFeed(baseUrl + "/haibao"));
}

std::vector<Row> RowsOfWholePage(const Reader& reader) {
  FakeSite site(FakeSite::Pages{{"/", "=" + reader.page}, {"/haibao", "=" + reader.page}});
  RecordingList list;
  reader.run(list, site.BaseUrl());
  return list.Rows();
}

TEST(FaultSourcesTest, EveryCaseEndsWithNoRowsOrThoseOfThePartThatArrived) {
  const Reader readers[] = {
      {"pptv", testing::ReadFixture("pptv/index.html"), "<!--标题和小图 s-->", &RunPptv, false},
      {"qq", testing::ReadFixture("qq/index.html"), "data-bgimage=\"", &RunTencent, true},
      {"home", testing::ReadFixture("home_feed.html"), "<p style=\"text-align: center;\">", &RunHomeFeed, false},
  };
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.name);
    const std::vector<Row> wholePage = RowsOfWholePage(reader);
    ASSERT_FALSE(wholePage.empty());
    for (const FaultCase fault : testing::AllFaultCases()) {
      if (Stalls(fault)) continue;
      SCOPED_TRACE(testing::FaultCaseName(fault));
      FaultServer server(fault);
      server.SetPage(reader.page);
      server.SetFloodMarker(reader.floodMarker);
      RecordingList list;
      reader.run(list, server.BaseUrl());
      const bool partial = reader.keepsCutBody && CarriesWholePage(fault);
      EXPECT_EQ(list.Rows(), partial ? wholePage : std::vector<Row>());
      EXPECT_EQ(list.BadWrites(), 0);
      EXPECT_EQ(server.TrapConnections(), 0);
    }
  }
}

}  // namespace
}  // namespace raziriz
