#include "text_input.h"

#include "exercises.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

// A folder of this run's own, made under a name nobody has taken and removed at the end, so that
// two runs on one machine (two checkouts, CI beside a developer) never share or remove a file.
struct RunFolder {
    fs::path path;

    RunFolder()
    {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
            fs::path name = fs::path(testing::TempDir()) / ("text_input_test-" + std::to_string(random()));
            std::error_code error;
            if (fs::create_directory(name, error)) {                 // false if the name is taken
                fs::permissions(name, fs::perms::owner_all, error);  // as mkdtemp makes it
                path = name;
            }
        }
    }
    ~RunFolder()
    {
        std::error_code error;
        if (!path.empty())
            fs::remove_all(path, error);
    }
};

// The path of a test file of this run's own.
std::string file_of_this_run(const std::string &name)
{
    static const RunFolder folder;
    if (folder.path.empty())
        ADD_FAILURE() << "no folder for the test's files could be made in " << testing::TempDir();
    return (folder.path / name).string();
}

// A standard input made of the bytes given: a temporary file, read as a stream. (Not tmpfile(),
// which on Windows wants to write to the root of the drive.)
struct InputStream {
    std::string path = file_of_this_run(testing::UnitTest::GetInstance()->current_test_info()->name());
    std::FILE *file = std::fopen(path.c_str(), "w+b");

    explicit InputStream(const std::string &bytes)
    {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
    }
    ~InputStream()
    {
        std::fclose(file);
        std::remove(path.c_str());
    }

    std::string rest()
    {
        std::string bytes;
        for (int byte; (byte = std::getc(file)) != EOF;)
            bytes += static_cast<char>(byte);
        return bytes;
    }
};

constexpr char UNTOUCHED = '#';

TEST(ReadLine, StoresTheLineWithoutCarriageReturnsAndConsumesItsEnd)
{
    const struct {
        std::string input, text, rest;
    } cases[] = {
        {"ciao\n7\n", "ciao", "7\n"},
        {"\n7\n", "", "7\n"},
        {"ciao\r\n7\r\n", "ciao", "7\r\n"},
        {"x\ry\n", "xy", ""},
        {"\r\r\n", "", ""},
        {"no line end", "no line end", ""},
        {"abcdefghijklmnopqrstuvwxyz01234\nnext", "abcdefghijklmnopqrstuvwxyz01234", "next"},  // 31 fit
        {"abcdefghijklmnopqrstuvwxyz012345\nnext", "abcdefghijklmnopqrstuvwxyz01234", "next"},
        {std::string(100000, 'z') + "\nnext", std::string(31, 'z'), "next"},
        {"abcdefghijklmnopqrstuvwxyz01234\r\r\n", "abcdefghijklmnopqrstuvwxyz01234", ""},
    };
    for (const auto &c : cases) {
        InputStream in(c.input);
        char text[TEXT_BUFFER_SIZE];
        std::memset(text, UNTOUCHED, sizeof text);
        EXPECT_TRUE(read_line(in.file, text, sizeof text)) << "input: " << c.input.substr(0, 40);
        EXPECT_EQ(std::string(text), c.text) << "input: " << c.input.substr(0, 40);
        EXPECT_EQ(in.rest(), c.rest) << "input: " << c.input.substr(0, 40);
    }
}

TEST(ReadLine, NeverWritesPastTheBuffer)
{
    InputStream in(std::string(40, 'a') + "\n");
    char buffer[TEXT_BUFFER_SIZE + 8];
    std::memset(buffer, UNTOUCHED, sizeof buffer);
    ASSERT_TRUE(read_line(in.file, buffer, TEXT_BUFFER_SIZE));
    EXPECT_EQ(buffer[TEXT_BUFFER_SIZE - 1], '\0');
    for (std::size_t i = TEXT_BUFFER_SIZE; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], UNTOUCHED) << "byte " << i;
}

TEST(ReadLine, KeepsNulBytesAsPartOfTheLine)
{
    InputStream in(std::string("ab\0cd\nnext", 10));
    char text[TEXT_BUFFER_SIZE];
    ASSERT_TRUE(read_line(in.file, text, sizeof text));
    EXPECT_EQ(std::string(text, 6), std::string("ab\0cd\0", 6));
    EXPECT_EQ(in.rest(), "next");
}

TEST(ReadLine, StoresNothingWhenInputEndsBeforeTheFirstByte)
{
    InputStream in("");
    char text[TEXT_BUFFER_SIZE] = "before";
    EXPECT_FALSE(read_line(in.file, text, sizeof text));
    EXPECT_STREQ(text, "before");
}

TEST(ReadInteger, ParsesAsPercentIDoesAndLeavesTheNextByteUnread)
{
    const struct {
        std::string input;
        integer_input result;
        std::int32_t number;
        std::string rest;
    } cases[] = {
        {"42\n", integer_input::stored, 42, "\n"},
        {"   -17\n", integer_input::stored, -17, "\n"},
        {"+5\n", integer_input::stored, 5, "\n"},
        {"0x1f\n", integer_input::stored, 31, "\n"},
        {"0X1F\n", integer_input::stored, 31, "\n"},
        {"0XAB\n", integer_input::stored, 171, "\n"},  // the ends of each class of digits
        {"0xaf\n", integer_input::stored, 175, "\n"},
        {"0XFF\n", integer_input::stored, 255, "\n"},
        {"017\n", integer_input::stored, 15, "\n"},
        {"07\n", integer_input::stored, 7, "\n"},
        {"08\n", integer_input::stored, 0, "8\n"},
        {"9\n", integer_input::stored, 9, "\n"},
        {"0x\n", integer_input::stored, 0, "\n"},
        {"0xg\n", integer_input::stored, 0, "g\n"},
        {"0\n", integer_input::stored, 0, "\n"},
        {"2147483648\n", integer_input::stored, -2147483647 - 1, "\n"},
        {"4294967295\n", integer_input::stored, -1, "\n"},
        {"4294967296\n", integer_input::stored, 0, "\n"},
        {"-2147483649\n", integer_input::stored, 2147483647, "\n"},
        {"-4294967295\n", integer_input::stored, 1, "\n"},
        {"12 34\n", integer_input::stored, 12, " 34\n"},
        {"12abc\n", integer_input::stored, 12, "abc\n"},
        {"1e5\n", integer_input::stored, 1, "e5\n"},
        {"-0x10\n", integer_input::stored, -16, "\n"},
        {"0x7fffffff\n", integer_input::stored, 2147483647, "\n"},
        {"\n\n \t\v\f\n7\n", integer_input::stored, 7, "\n"},  // empty and blank lines are passed over
        {"1\r3\r\n", integer_input::stored, 13, "\n"},         // carriage returns are dropped everywhere
        {"99", integer_input::stored, 99, ""},                 // input ending right after the digits
        // Past 64 bits the value wraps modulo 2^64 while it is read.
        {"18446744073709551616\n", integer_input::stored, 0, "\n"},
        {"18446744073709551621\n", integer_input::stored, 5, "\n"},
        {"0x1ffffffff00000003\n", integer_input::stored, 3, "\n"},
        {"abc\n", integer_input::no_conversion, 0, "abc\n"},
        {"-\n", integer_input::no_conversion, 0, "\n"},
        {"- 5\n", integer_input::no_conversion, 0, " 5\n"},
        {"+-5\n", integer_input::no_conversion, 0, "-5\n"},
        {"", integer_input::end_of_input, 0, ""},
        {" \n\t\n", integer_input::end_of_input, 0, ""},
        {"-", integer_input::end_of_input, 0, ""},
    };
    for (const auto &c : cases) {
        InputStream in(c.input);
        constexpr std::int32_t BEFORE = 12345;
        std::int32_t number = BEFORE;
        EXPECT_EQ(read_integer(in.file, &number), c.result) << "input: " << c.input;
        EXPECT_EQ(number, c.result == integer_input::stored ? c.number : BEFORE) << "input: " << c.input;
        EXPECT_EQ(in.rest(), c.rest) << "input: " << c.input;
    }
}

TEST(ReadInteger, StartsAfterTheEndOfALongLine)
{
    InputStream in(std::string(1000, 'x') + "\n-5\n");
    char text[TEXT_BUFFER_SIZE];
    std::int32_t number = 0;
    ASSERT_TRUE(read_line(in.file, text, sizeof text));
    ASSERT_EQ(read_integer(in.file, &number), integer_input::stored);
    EXPECT_EQ(number, -5);
}

#ifndef _WIN32
// A file that grows while it is read stands for a terminal where the user types Ctrl+D and then
// goes on typing: input that ended without a byte must be read again at the next request.
// (Windows' C runtime keeps a disk file at its end until it is repositioned, so this stand-in
// does not work there.)
TEST(TextInput, ReadsAgainAfterInputEndedWithoutAByte)
{
    std::string path = file_of_this_run("growing_file");
    std::FILE *writer = std::fopen(path.c_str(), "wb");
    std::FILE *reader = std::fopen(path.c_str(), "rb");
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(reader, nullptr);
    char text[TEXT_BUFFER_SIZE] = "";
    std::int32_t number = 0;

    EXPECT_FALSE(read_line(reader, text, sizeof text));
    std::fputs("ciao\n", writer);
    std::fflush(writer);
    EXPECT_TRUE(read_line(reader, text, sizeof text));
    EXPECT_STREQ(text, "ciao");

    EXPECT_EQ(read_integer(reader, &number), integer_input::end_of_input);
    std::fputs("7\n", writer);
    std::fflush(writer);
    EXPECT_EQ(read_integer(reader, &number), integer_input::stored);
    EXPECT_EQ(number, 7);

    std::fclose(reader);
    std::fclose(writer);
    std::remove(path.c_str());
}

// Reading a directory fails; the failure must stay, so no later read waits or finds bytes.
TEST(TextInput, ReadErrorEndsEveryLaterRead)
{
    std::FILE *directory = std::fopen("/", "rb");
    ASSERT_NE(directory, nullptr);
    char text[TEXT_BUFFER_SIZE] = "before";
    std::int32_t number = 1;
    EXPECT_FALSE(read_line(directory, text, sizeof text));
    EXPECT_EQ(read_integer(directory, &number), integer_input::end_of_input);
    EXPECT_FALSE(read_line(directory, text, sizeof text));
    EXPECT_STREQ(text, "before");
    EXPECT_EQ(number, 1);
    std::fclose(directory);
}

// A stream whose reads give one byte each, the bytes given, but fail once with EINTR before the
// byte at interrupted_at, as a read does that a signal cuts short (a stop and a continue under
// valgrind, say).
struct InterruptedReads {
    std::string bytes;
    std::size_t interrupted_at;
    std::size_t next = 0;
    bool interrupted = false;
};

ssize_t read_interrupted_once(void *cookie, char *buffer, std::size_t size)
{
    auto &reads = *static_cast<InterruptedReads *>(cookie);
    if (reads.next == reads.interrupted_at && !reads.interrupted) {
        reads.interrupted = true;
        errno = EINTR;
        return -1;
    }
    if (reads.next == reads.bytes.size() || size == 0)
        return 0;
    buffer[0] = reads.bytes[reads.next++];
    return 1;
}

TEST(TextInput, ReadInterruptedBySignalIsReadAgain)
{
    const struct {
        const char *name;
        std::size_t interrupted_at;
    } cases[] = {
        {"before the line", 0},
        {"in the middle of the line", 2},
        {"before the number", 5},
        {"in the middle of the number", 6},
    };
    for (const auto &c : cases) {
        InterruptedReads reads = {"ciao\n17\n", c.interrupted_at};
        std::FILE *in = fopencookie(&reads, "r", {read_interrupted_once, nullptr, nullptr, nullptr});
        ASSERT_NE(in, nullptr);
        char text[TEXT_BUFFER_SIZE] = "";
        std::int32_t number = 0;
        EXPECT_TRUE(read_line(in, text, sizeof text)) << c.name;
        EXPECT_STREQ(text, "ciao") << c.name;
        EXPECT_EQ(read_integer(in, &number), integer_input::stored) << c.name;
        EXPECT_EQ(number, 17) << c.name;
        EXPECT_TRUE(reads.interrupted) << c.name;
        std::fclose(in);
    }
}
#endif

}  // namespace
