// Reading a file: what is there, what is missing, and what is not a regular file, none of which
// may make the reader wait.

#include "base/file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/unwritten_fifo.h"

namespace quillmore::base {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quillmore-file-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return dir_ / name;
  }

  fs::path dir_;
};

TEST_F(FileTest, ReadsTheWholeFileAndNothingWhenItIsMissing) {
  const std::string binary("a\0b\n", 4);
  const std::string large(200 * 1024, 'x');  // more than one read
  for (const std::string& content : {std::string(), binary, large}) {
    auto text = read_file_if_present(write("file", content));
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text->value_or("missing"), content);
  }
  fs::create_symlink(dir_ / "file", dir_ / "link");
  auto linked = read_file_if_present(dir_ / "link");
  ASSERT_TRUE(linked && linked->has_value());
  EXPECT_EQ(linked->value().size(), large.size());

  auto missing = read_file_if_present(dir_ / "missing");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(*missing, std::nullopt);
  fs::create_symlink(dir_ / "missing", dir_ / "dangling");
  EXPECT_EQ(read_file_if_present(dir_ / "dangling").value(), std::nullopt);
}

TEST_F(FileTest, ANonRegularFileATooLargeOneAndAFolderOnTheWayAreErrorsThatNameTheFile) {
  quillmore::testing::UnwrittenFifo fifo(dir_ / "fifo");
  ASSERT_TRUE(fifo.made());
  fs::create_directory(dir_ / "folder");
  write("ten", "0123456789");
  const struct {
    fs::path file;
    std::uintmax_t max_size;
    std::string fault;
  } cases[] = {
      {fifo.path(), 100, "not a regular file"},
      {dir_ / "folder", 100, "not a regular file"},
      {dir_ / "ten" / "below", 100, "Not a directory"},
      {dir_ / "ten", 9, "too large"},
  };
  for (const auto& c : cases) {
    auto text = read_file_if_present(c.file, c.max_size);
    ASSERT_FALSE(text) << c.file;
    EXPECT_NE(text.error().find("cannot read " + c.file.string()), std::string::npos) << text.error();
    EXPECT_NE(text.error().find(c.fault), std::string::npos) << text.error();
  }
  EXPECT_FALSE(fifo.reader_was_stuck()) << "reading the FIFO waited for a writer";
  EXPECT_EQ(read_file_if_present(dir_ / "ten", 10).value(), "0123456789");
}

TEST_F(FileTest, ReadingInPiecesStopsWhenTheTakerSaysSo) {
  auto opened = open_regular_file(write("file", std::string(300 * 1024, 'x')));
  ASSERT_TRUE(opened && opened->has_value());
  EXPECT_EQ((*opened)->size, 300u * 1024);
  std::size_t pieces = 0;
  std::size_t bytes = 0;
  auto read = read_pieces(**opened, dir_ / "file", [&](std::string_view piece) {
    ++pieces;
    bytes += piece.size();
    return false;
  });
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(pieces, 1u);
  EXPECT_LT(bytes, 300u * 1024);
}

}  // namespace
}  // namespace quillmore::base
