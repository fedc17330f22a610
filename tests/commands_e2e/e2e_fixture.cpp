#include "commands_e2e/e2e_fixture.h"

#include <fstream>

namespace commands_e2e {

std::filesystem::path E2eTest::write_file(const std::string& relative, const std::string& content) {
  auto path = root_ / "files" / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

}  // namespace commands_e2e
