// The url-tool program, run as a separate process on JSON lines.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> run_url_tool(const std::string& input) {
  const std::filesystem::path tool = std::filesystem::path(QUILLMORE_BINARY_DIR) / "url-tool";
  EXPECT_TRUE(std::filesystem::exists(tool)) << tool << " is missing; build the url-tool target";
  const std::filesystem::path in = std::filesystem::path(testing::TempDir()) / "url_tool_input";
  std::ofstream(in, std::ios::binary) << input;

  std::vector<std::string> lines;
  std::string command = "'" + tool.string() + "' < '" + in.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string output;
  char chunk[4096];
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  EXPECT_EQ(pclose(pipe), 0);
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(UrlTool, AnswersEachLineWithTheGettersOrFailure) {
  const std::vector<std::string> lines = run_url_tool(
      R"({"input": "HTTPS://User:Pw@Example.COM:8443/a/../b?q#f", "base": null})"
      "\n"
      R"({"input": "../c", "base": "https://example.com/a/b"})"
      "\n"
      R"({"input": "https://exa mple.com/", "base": null})"
      "\n"
      R"({"input": "c", "base": "not a base"})"
      "\n"
      "this is not JSON\n"
      R"({"base": null})"
      "\n"
      R"({"input": "https://h/\ud800x", "base": null})"
      "\n");
  const std::vector<std::string> expected = {
      R"({"href":"https://User:Pw@example.com:8443/b?q#f","origin":"https://example.com:8443",)"
      R"("protocol":"https:","username":"User","password":"Pw","host":"example.com:8443",)"
      R"("hostname":"example.com","port":"8443","pathname":"/b","search":"?q","hash":"#f"})",
      R"({"href":"https://example.com/c","origin":"https://example.com","protocol":"https:",)"
      R"("username":"","password":"","host":"example.com","hostname":"example.com","port":"",)"
      R"("pathname":"/c","search":"","hash":""})",
      R"({"failure":true})",
      R"({"failure":true})",
      R"({"failure":true})",
      R"({"failure":true})",
      R"({"href":"https://h/%EF%BF%BDx","origin":"https://h","protocol":"https:","username":"",)"
      R"("password":"","host":"h","hostname":"h","port":"","pathname":"/%EF%BF%BDx","search":"",)"
      R"("hash":""})",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
