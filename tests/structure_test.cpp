#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

// The folders of the source include one another one way only: a folder that includes one
// that includes it back (by any way round) is a knot that no layer can be taken out of.

namespace {

namespace fs = std::filesystem;

// Folder -> the folders its files include, by the source's own includes ("game/board/x.hpp").
std::map<std::string, std::set<std::string>> folderIncludes(const fs::path& src) {
  std::map<std::string, std::set<std::string>> includes;
  const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\/[^"/]+")");
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
    const std::string folder = fs::relative(entry.path().parent_path(), src).generic_string();
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, include) && m[1] != folder && fs::is_directory(src / m[1].str()))
        includes[folder].insert(m[1]);
    }
  }
  return includes;
}

// The first circle found, as its folders in order; empty when there is none.
std::vector<std::string> firstCircle(const std::map<std::string, std::set<std::string>>& includes) {
  std::map<std::string, int> state;  // 1 on the way, 2 done
  std::vector<std::string> way, circle;
  std::function<bool(const std::string&)> visit = [&](const std::string& folder) {
    state[folder] = 1;
    way.push_back(folder);
    if (auto it = includes.find(folder); it != includes.end())
      for (const std::string& next : it->second) {
        if (state[next] == 1) {
          circle.assign(std::find(way.begin(), way.end(), next), way.end());
          circle.push_back(next);
          return true;
        }
        if (state[next] == 0 && visit(next)) return true;
      }
    way.pop_back();
    state[folder] = 2;
    return false;
  };
  for (const auto& [folder, _] : includes)
    if (state[folder] == 0 && visit(folder)) return circle;
  return {};
}

TEST(Structure, NoFolderOfTheSourceIncludesOneThatIncludesItBack) {
  const auto includes = folderIncludes(fs::path(XMARKS_SOURCE_DIR) / "src");
  ASSERT_TRUE(includes.contains("game/board")) << "the source was not found";
  std::string shown;
  for (const std::string& folder : firstCircle(includes)) shown += (shown.empty() ? "" : " -> ") + folder;
  EXPECT_EQ(shown, "");
}

}  // namespace
