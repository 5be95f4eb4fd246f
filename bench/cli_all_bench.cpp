// The stand-in web of bench/cli_all_bench.sh: the nine sites' fixture pages on
// loopback under their own host names, each answer given after 200 ms.
//   cli_all_bench serve FILE   writes the --connect-to arguments that reach it to
//                              FILE (one a line) and serves until it is killed.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/cli/host_sites.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "serve") {
    std::cerr << "usage: cli_all_bench serve FILE\n";
    return 2;
  }
  const std::string path = argv[2];
  // Threads to spare: nine sites at once, and the connections of the run before.
  const raziriz::testing::HostSites web({}, std::chrono::milliseconds(200), 32);
  {
    // Written whole, then renamed: the script starts once the file is there.
    std::ofstream out(path + ".part");
    for (const std::string& argument : web.Arguments()) out << argument << '\n';
  }
  std::filesystem::rename(path + ".part", path);
  for (;;) ::pause();
}
