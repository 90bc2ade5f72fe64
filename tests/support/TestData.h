#pragma once
// Where the tests find the repository's files, however the program was
// started: DUZ_TEST_DATA absolute, relative (to the folder the program
// started in, whatever folder a test is in when it asks) or unset (the
// tree the tests were configured from).
#include <filesystem>

namespace duztest {

// The test data, tests/data, as an absolute path.
std::filesystem::path TestDataFolder();

// The repository the data belongs to: its peer scripts, fuzz seeds and
// assets.
std::filesystem::path RepositoryFolder();

}  // namespace duztest
