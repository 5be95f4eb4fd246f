// A whole-process benchmark of the picture download engine, run by
// bench/download_bench.sh beside curl fetching the same addresses:
//   download_bench serve LIST   starts a loopback server of 60 pictures of 200 KB
//                               that answers each request after 50 ms, writes
//                               their addresses to LIST (one a line) and runs
//                               until it is killed;
//   download_bench fetch LIST DIR
//                               saves every address of LIST into DIR with
//                               DownloadPictures, 8 at a time, and exits 0 when
//                               every picture was saved.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "net/curl_easy.h"
#include "save/download.h"
#include "tests/save/save_test_support.h"

namespace {

constexpr int kPictures = 60;
constexpr std::size_t kPictureBytes = 200 * 1000;
constexpr auto kAnswerDelay = std::chrono::milliseconds(50);

int Serve(const std::string& listPath) {
  // Threads to spare: a client's idle kept-alive connections, and those of the
  // client before it until they are seen closed, must not hold up new ones.
  raziriz::testing::PictureServer server(64);
  server.Handle("/p/[0-9]+\\.jpg", [](const httplib::Request& request, httplib::Response& response) {
    std::this_thread::sleep_for(kAnswerDelay);
    // A JPEG start, then bytes that differ per picture.
    std::string body = raziriz::testing::kJpegMagic;
    body.resize(kPictureBytes, request.path[3]);
    response.set_content(body, "image/jpeg");
  });
  {
    // Written whole, then renamed: the script starts once the list is there.
    std::ofstream list(listPath + ".part");
    for (int i = 0; i < kPictures; ++i) list << server.Url("/p/" + std::to_string(i) + ".jpg") << '\n';
  }
  std::filesystem::rename(listPath + ".part", listPath);
  std::cerr << "serving on " << server.Url("/") << '\n';
  for (;;) ::pause();
}

int Fetch(const std::string& listPath, const std::string& folder) {
  std::vector<raziriz::PictureRow> rows;
  std::ifstream list(listPath);
  for (std::string address; std::getline(list, address);) {
    if (!address.empty())
      rows.push_back(
          {.platform = "bench", .number = std::to_string(rows.size() + 1), .title = "", .imageUrl = address});
  }
  const raziriz::DownloadSummary summary = raziriz::DownloadPictures(rows, folder);
  std::cerr << summary.Line() << '\n';
  return summary.saved == rows.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const raziriz::CurlGlobal curl;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "serve") return Serve(args[1]);
  if (args.size() == 3 && args[0] == "fetch") return Fetch(args[1], args[2]);
  std::cerr << "usage: download_bench serve LIST | download_bench fetch LIST DIR\n";
  return 2;
}
