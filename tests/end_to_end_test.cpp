// The real program, run as a user would run it: with pipes and no terminal at all, and inside a
// pseudo-terminal that each test opens and types into.
#include "deadline_wait.h"
#include "dialogue_fixture.h"
#include "program_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The flags key mode turns off, as the manual page lists them: line editing, echo, the signal
// keys and extended input; flow control, CR and LF translation, the eighth bit's stripping,
// parity marks and the mapping to lower case.
constexpr tcflag_t KEY_MODE_LOCAL_FLAGS = ICANON | ECHO | ISIG | IEXTEN;
constexpr tcflag_t KEY_MODE_INPUT_FLAGS = IXON | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | IUCLC;

#ifdef ESERCIZIO_EMULATOR
constexpr bool EMULATED = true;  // the emulator starts the program alone, never a launcher before it
#else
constexpr bool EMULATED = false;
#endif

const std::string DIALOGUE_CIAO_7 = dialogue_fixture();
const std::vector<std::string> PROMPTS = dialogue_prompts(DIALOGUE_CIAO_7, 2);
// As a terminal shows them.
const std::string FIRST_PROMPT = with_crlf(PROMPTS.at(0));
const std::string SECOND_PROMPT = with_crlf(PROMPTS.at(1));
const std::string LAST_LINE_CIAO_7 = dialogue_last_line(DIALOGUE_CIAO_7);

command esercizio(const std::vector<std::string> &arguments = {}, const std::string &locale = "C.UTF-8")
{
    command program = {{ESERCIZIO_PATH}, {"LC_ALL=" + locale}};
    program.argv.insert(program.argv.end(), arguments.begin(), arguments.end());
    return program;
}

// Starts the program in a pseudo-terminal with both answers piped in, and waits until it has set
// the terminal's key mode for its key wait.
bool start_at_key_wait(TerminalRun &run, TerminalRun::options how = {}, const command &program = esercizio())
{
    how.piped_input = "ciao\n7\n";
    return run.start(program, how) && run.waits_for_key();
}

// Runs what follows as the first process of a PID namespace of its own.
const std::vector<std::string> IN_A_NEW_PID_NAMESPACE = {"/usr/bin/unshare", "--pid", "--fork"};
// Runs it as the second: a shell is the first, runs it as its child and passes on its status.
const std::vector<std::string> BEHIND_A_SHELL_IN_A_NEW_PID_NAMESPACE = {
    "/usr/bin/unshare", "--pid", "--fork", "/bin/sh", "-c", "\"$0\"; exit $?"};

// Whether a PID namespace of the program's own can be made here: not in a cross build, whose
// emulator starts the program alone (doc/platforms.md), nor where a container forbids it.
bool namespaces_can_run()
{
    static const bool can_run = !EMULATED && system("/usr/bin/unshare --pid --fork true 2>/dev/null") == 0;
    return can_run;
}

// The skip of a row that starts the program behind unshare where that cannot run.
const char *const NO_PID_NAMESPACE_HERE =
    "unshare --pid cannot run here (an emulator starts the program alone, and a container may forbid it)";

// The program behind the launcher, if any.
command esercizio_behind(const std::vector<std::string> &launcher)
{
    command program = esercizio();
    program.argv.insert(program.argv.begin(), launcher.begin(), launcher.end());
    return program;
}

// A table's rows as parameterised tests: each row's name, which CTest lists and `ctest -R`
// selects. A row's PrintTo prints that name, not its bytes, in GoogleTest's messages.
template <typename Row>
std::string row_name(const testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

// The arguments, which the program does not read.
struct arguments_row {
    const char *name;
    std::vector<std::string> arguments;
};

void PrintTo(const arguments_row &row, std::ostream *out)
{
    *out << row.name;
}

const arguments_row ARGUMENTS_ROWS[] = {
    {.name = "None", .arguments = {}},
    {.name = "Some", .arguments = {"--help", "-v", "file.txt"}},
};

class ArgumentsTable : public testing::TestWithParam<arguments_row> {};

TEST_P(ArgumentsTable, WritesTheDialogueExactlyAndEndsWithMinusOneWhateverItsArguments)
{
    piped_run run = run_without_terminal(esercizio(GetParam().arguments), "ciao\n7\n");
    EXPECT_EQ(run.output, DIALOGUE_CIAO_7);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(exit_code(run.status), 255);  // -1: there is no console to read a key from
}

INSTANTIATE_TEST_SUITE_P(WithoutTerminal, ArgumentsTable, testing::ValuesIn(ARGUMENTS_ROWS), row_name<arguments_row>);

// Piped input, and the three results it must give.
struct input_row {
    const char *name;
    std::string input, text, even, prime;
};

void PrintTo(const input_row &row, std::ostream *out)
{
    *out << row.name;
}

const input_row INPUT_ROWS[] = {
    {.name = "AnEmptyLine_ThenEmptyLinesBeforeTheNumber", .input = "\n\n\n-5\n", .text = "", .even = "0", .prime = "1"},
    {.name = "CrLfLineEnds", .input = "ciao\r\n7\r\n", .text = "oaic", .even = "0", .prime = "1"},
    {.name = "ACarriageReturnInsideTheLine", .input = "x\ry\n4\n", .text = "yx", .even = "1", .prime = "0"},
    {.name = "31Characters",
     .input = "abcdefghijklmnopqrstuvwxyz01234\n2\n",
     .text = "43210zyxwvutsrqponmlkjihgfedcba",
     .even = "1",
     .prime = "1"},
    {.name = "ALongLineKeepsItsFirst31",
     .input = std::string(31, 'a') + "bcdef\n97\n",
     .text = std::string(31, 'a'),
     .even = "0",
     .prime = "1"},
    {.name = "NoNumber", .input = "ciao\nabc\n", .text = "oaic", .even = "1", .prime = "0"},
    {.name = "TextAfterTheNumber", .input = "ciao\n12abc\n", .text = "oaic", .even = "1", .prime = "0"},
    {.name = "InputEndsInTheNumber", .input = "ciao\n-2147483648", .text = "oaic", .even = "1", .prime = "0"},
    {.name = "InputEndsAfter0x", .input = "ciao\n0x", .text = "oaic", .even = "1", .prime = "0"},
    {.name = "ALineOf1MB",
     .input = std::string(1 << 20, 'z') + "\n5\n",
     .text = std::string(31, 'z'),
     .even = "0",
     .prime = "1"},
    {.name = "NulBytesEndTheText", .input = std::string("ab\0cd\n3\n", 8), .text = "ba", .even = "0", .prime = "1"},
    {.name = "NoInputAtAll", .input = "", .text = "", .even = "1", .prime = "0"},
    {.name = "BytesAbove127", .input = "\xe0\xe8\n1\n", .text = "\xe8\xe0", .even = "0", .prime = "0"},
};

class InputTable : public testing::TestWithParam<input_row> {};

TEST_P(InputTable, AnswersEveryInputWithAllThreeResults)
{
    const input_row &row = GetParam();
    piped_run run = run_without_terminal(esercizio(), row.input);
    EXPECT_EQ(run.output, dialogue_answering(DIALOGUE_CIAO_7, {row.text, row.even, row.prime}));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(exit_code(run.status), 255);
}

INSTANTIATE_TEST_SUITE_P(WithoutTerminal, InputTable, testing::ValuesIn(INPUT_ROWS), row_name<input_row>);

// The dialogue as a run with no text and no number writes it.
const std::string NO_TEXT_NO_NUMBER = dialogue_answering(DIALOGUE_CIAO_7, {"", "1", "0"});

// A standard stream that fails, and the output that must come through all the same.
struct failing_stream_row {
    const char *name;
    piped_options how;
    std::string output;
};

void PrintTo(const failing_stream_row &row, std::ostream *out)
{
    *out << row.name;
}

const failing_stream_row FAILING_STREAM_ROWS[] = {
    {.name = "OutputOnAFullDevice", .how = {.output_file = "/dev/full"}, .output = ""},
    {.name = "OutputOnAPipeNobodyReads", .how = {.output_closed = true}, .output = ""},
    // Every byte waits until the pipe takes it.
    {.name = "OutputOnAFullNonBlockingPipe_ReadLater", .how = {.output_full = true}, .output = DIALOGUE_CIAO_7},
    {.name = "InputThatCannotBeRead_ADirectory", .how = {.input_file = "/"}, .output = NO_TEXT_NO_NUMBER},
};

class FailingStreamTable : public testing::TestWithParam<failing_stream_row> {};

TEST_P(FailingStreamTable, GoesOnWhenStandardStreamsFail)
{
    const failing_stream_row &row = GetParam();
    piped_run run = run_without_terminal(esercizio(), "ciao\n7\n", row.how);
    EXPECT_EQ(exit_code(run.status), 255) << "the program must reach its key wait";
    EXPECT_EQ(run.output, row.output);
    EXPECT_EQ(run.errors, "");
}

INSTANTIATE_TEST_SUITE_P(WithoutTerminal, FailingStreamTable, testing::ValuesIn(FAILING_STREAM_ROWS),
                         row_name<failing_stream_row>);

TEST(WithoutTerminal, OutputPastTheFileSizeLimitIsCutQuietly)
{
    char path[] = "/tmp/esercizio-output-XXXXXX";
    int file = mkstemp(path);
    ASSERT_GE(file, 0);
    close(file);
    piped_options how;
    how.output_file = path;
    how.file_size_limit = 20;
    piped_run run = run_without_terminal(esercizio(), "ciao\n7\n", how);
    std::ifstream written(path, std::ios::binary);
    std::string output{std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()};
    unlink(path);
    EXPECT_TRUE(WIFEXITED(run.status)) << "ended by " << strsignal(WTERMSIG(run.status));
    EXPECT_EQ(exit_code(run.status), 255);
    EXPECT_EQ(output, DIALOGUE_CIAO_7.substr(0, 20));
    EXPECT_EQ(run.errors, "");
}

// Answers the prompt for the number with 7 and the key wait with a, as a user would.
void answer_7_then_press_a(TerminalRun &run)
{
    ASSERT_TRUE(run.shows(SECOND_PROMPT));
    run.type("7\r");
    ASSERT_TRUE(run.waits_for_key());
    ASSERT_TRUE(run.shows(LAST_LINE_CIAO_7));
    run.type("a");
    EXPECT_EQ(exit_code(run.finish()), 97);
}

TEST(InTerminal, ShowsEachPromptBeforeItWaitsAndTheResultsBeforeTheKey)
{
    TerminalRun run;
    ASSERT_TRUE(run.start(esercizio(), {}));
    ASSERT_TRUE(run.shows(FIRST_PROMPT));
    run.type("ciao\r");
    ASSERT_TRUE(run.shows(SECOND_PROMPT));
    run.type("7\r");
    ASSERT_TRUE(run.waits_for_key());
    // Nothing is flushed at the key wait, so the last line must already be on the screen.
    ASSERT_TRUE(run.shows(LAST_LINE_CIAO_7));
    run.type("\x1b");
    EXPECT_EQ(exit_code(run.finish()), 27);
    EXPECT_EQ(run.screen, as_typed(DIALOGUE_CIAO_7, {"ciao", "7"}));
    EXPECT_TRUE(same_mode(run.mode(), run.mode_before));
}

// Presses the key at the key wait: the program must end with the status given, leave the
// terminal's mode as it found it and leave that many bytes unread.
void expect_key_gives(const TerminalRun::options &how, const command &program, const std::string &key, int status,
                      int left)
{
    TerminalRun run;
    ASSERT_TRUE(start_at_key_wait(run, how, program));
    run.type(key);
    EXPECT_EQ(exit_code(run.finish()), status);
    EXPECT_TRUE(same_mode(run.mode(), run.mode_before));
    EXPECT_EQ(run.unread_input(), left) << "part of the key was left for the shell";
}

// stty erase undef: no key is Backspace, and a NUL byte is Ctrl+Space's own.
void no_erase_character(termios &mode)
{
    mode.c_cc[VERASE] = _POSIX_VDISABLE;
}

// A key pressed at the key wait, and how the program must end.
struct key_row {
    const char *name;
    std::string key;
    int status;
    std::string locale = "C.UTF-8";
    int left = 0;                                  // bytes left unread
    void (*change_mode)(termios &mode) = nullptr;  // the terminal's mode before the start
};

void PrintTo(const key_row &row, std::ostream *out)
{
    *out << row.name;
}

const key_row KEY_ROWS[] = {
    {.name = "Enter", .key = "\r", .status = 13},
    {.name = "Esc", .key = "\x1b", .status = 27},
    {.name = "CtrlC_NotAnInterruptHere", .key = "\x03", .status = 3},
    {.name = "CtrlBackslash_NotAQuitHere", .key = "\x1c", .status = 28},
    {.name = "CtrlZ_NotASuspendHere", .key = "\x1a", .status = 26},
    {.name = "CtrlS_NotFlowControlHere", .key = "\x13", .status = 19},
    {.name = "a", .key = "a", .status = 97},
    {.name = "ShiftA", .key = "A", .status = 65},
    {.name = "Backspace", .key = "\x7f", .status = 8},
    {.name = "F1", .key = "\x1bOP", .status = 0},
    {.name = "Up", .key = "\x1b[A", .status = 0},
    {.name = "KeypadEnter_InApplicationMode", .key = "\x1bOM", .status = 13},
    {.name = "KeypadPlus_InApplicationMode", .key = "\x1bOk", .status = 43},
    {.name = "a_AfterALateCursorPositionReport", .key = "\x1b[7;27Ra", .status = 97},
    {.name = "a_AfterALateStatusReport", .key = "\x1b[0na", .status = 97},
    {.name = "CtrlDelete", .key = "\x1b[3;5~", .status = 0},
    {.name = "AltX", .key = "\x1bx", .status = 0},
    {.name = "EGraveInUtf8", .key = "\xc3\xa8", .status = 232},  // -24 in the low 8 bits
    {.name = "EuroSignInUtf8", .key = "\xe2\x82\xac", .status = 0},
    {.name = "FullwidthAInUtf8_TheThreeByteFormsUpperEnd", .key = "\xef\xbd\x81", .status = 0},
    {.name = "ADotBelowInUtf8_WhoseLeadByteE1BeginsARange", .key = "\xe1\xba\xa1", .status = 0},
    {.name = "CtrlSpaceOnATerminalWithNoEraseCharacter",
     .key = std::string(1, '\0'),
     .status = 0,
     .change_mode = no_erase_character},
    {.name = "EGraveInASingleByteCharacterSet", .key = "\xe8", .status = 232, .locale = "it_IT.ISO-8859-1"},
    {.name = "EGraveAsASingleByteInTheCLocale", .key = "\xe8", .status = 232, .locale = "C"},
    {.name = "CtrlF1InSs3Form", .key = "\x1bO5P", .status = 0},
    {.name = "ShiftF1InSs3Form", .key = "\x1bO1;2P", .status = 0},
    {.name = "RxvtShiftDelete", .key = "\x1b[3$", .status = 0},
    {.name = "ASequenceBrokenOffByUp", .key = "\x1b[\x1b[A", .status = 0},
    {.name = "KittyCtrlC", .key = "\x1b[99;5u", .status = 3},
    {.name = "KittyShiftA", .key = "\x1b[97;2u", .status = 65},
    {.name = "XtermModifyOtherKeysCtrlC", .key = "\x1b[27;5;99~", .status = 3},
    {.name = "KittyCtrlUnderscore_TheLastKeyWithAControlCode", .key = "\x1b[95;5u", .status = 31},
    {.name = "XtermModifyOtherKeysCtrlUnderscore_TheLastKeyWithAControlCode", .key = "\x1b[27;6;95~", .status = 31},
    {.name = "FocusIn_ThenA", .key = "\x1b[Ia", .status = 97},
    {.name = "X10MouseReport_ThenQ", .key = "\x1b[M !!q", .status = 113},
    {.name = "SgrMousePressAndRelease_ThenQ", .key = "\x1b[<0;3;4M\x1b[<0;3;4mq", .status = 113},
    {.name = "UrxvtMouseReport_ThenQ", .key = "\x1b[32;3;4Mq", .status = 113},
    {.name = "X10MouseReportWithACoordinateAsUtf8_ThenQ", .key = "\x1b[M \xc2\x91$q", .status = 113},
    {.name = "X10MouseReportWhoseRowIsAUtf8LeadByteAlone_ThenQ", .key = "\x1b[M !\xc3q", .status = 113},
    {.name = "RepliesToQueries_ThenQ",
     .key = "\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c\x1b[?2004;2$yq",
     .status = 113},
    {.name = "UpWith8BitControls", .key = "\233A", .status = 0},  // \233 is 0x9B in octal, which ends before the A
    {.name = "ShiftTab", .key = "\x1b[Z", .status = 9},
    {.name = "KittyReleaseAndShiftAlone_ThenQ", .key = "\x1b[97;1:3u\x1b[57441;2uq", .status = 113},
    {.name = "APasteOfTwoLines_ItsFirstCharacter", .key = "\x1b[200~ls -l\recho x\r\x1b[201~", .status = 108},
    {.name = "APasteThatStartsWithALineEnd", .key = "\x1b[200~\rx\x1b[201~", .status = 13},
    {.name = "AnEmptyPaste_ThenQ", .key = "\x1b[200~\x1b[201~q", .status = 113},
    {.name = "APasteWhoseEndMarkerNeverComes", .key = "\x1b[200~xyz", .status = 120},
    // Cut off at the longest sequence, 256 bytes: the 257th is the key, the rest stays unread.
    {.name = "AnUnterminatedReportOf300Bytes_ThenQ",
     .key = "\x1b]" + std::string(298, '1') + "q",
     .status = 49,
     .left = 44},
};

class KeyTable : public testing::TestWithParam<key_row> {};

TEST_P(KeyTable, EndsWithTheCodeOfTheKeyAndLeavesTheTerminalAsItWas)
{
    const key_row &row = GetParam();
    TerminalRun::options how;
    how.change_mode = row.change_mode;
    expect_key_gives(how, esercizio({}, row.locale), row.key, row.status, row.left);
}

INSTANTIATE_TEST_SUITE_P(InTerminal, KeyTable, testing::ValuesIn(KEY_ROWS), row_name<key_row>);

// A key above 127 under an environment and a terminal that say, or do not say, UTF-8.
struct character_set_row {
    const char *name;
    std::vector<std::string> environment;
    bool iutf8 = false;  // the terminal's own say
    std::string key;
    int status;
    int left = 0;  // bytes left unread
};

void PrintTo(const character_set_row &row, std::ostream *out)
{
    *out << row.name;
}

const character_set_row CHARACTER_SET_ROWS[] = {
    {.name = "AnEmptyEnvironment_Utf8Bytes", .environment = {}, .key = "\xc3\xa8", .status = 232},
    {.name = "LangC_Utf8Bytes", .environment = {"LANG=C"}, .key = "\xc3\xa8", .status = 232},
    {.name = "LcAllPosix_Utf8Bytes", .environment = {"LC_ALL=POSIX"}, .key = "\xc3\xa8", .status = 232},
    {.name = "AUtf8Locale_ASingleByte", .environment = {"LANG=C.UTF-8"}, .key = "\xe8", .status = 232},
    {.name = "ASingleByteLocale_ASingleByte", .environment = {"LC_ALL=it_IT.ISO-8859-1"}, .key = "\xe8", .status = 232},
    {.name = "ASingleByteLocale_Utf8Bytes",
     .environment = {"LC_ALL=it_IT.ISO-8859-1"},
     .key = "\xc3\xa8",
     .status = 195,
     .left = 1},
    {.name = "ASingleByteLocaleOnATerminalThatSaysUtf8",
     .environment = {"LC_ALL=it_IT.ISO-8859-1"},
     .iutf8 = true,
     .key = "\xc3\xa8",
     .status = 232},
    {.name = "LcAllBeforeLang",
     .environment = {"LC_ALL=it_IT.ISO-8859-1", "LANG=C.UTF-8"},
     .key = "\xc3\xa8",
     .status = 195,
     .left = 1},
    // The C library runs the program in the C locale then.
    {.name = "ALocaleNotInstalledThatNamesNoCharacterSet",
     .environment = {"LANG=xx_YY"},
     .key = "\xc3\xa8",
     .status = 232},
};

class CharacterSetTable : public testing::TestWithParam<character_set_row> {};

TEST_P(CharacterSetTable, ReadsUtf8WhereTheTerminalOrTheLocaleSaysSoAndSingleBytesElse)
{
    const character_set_row &row = GetParam();
    TerminalRun::options how;
    (row.iutf8 ? how.set_input_flags : how.clear_input_flags) = IUTF8;
    expect_key_gives(how, {{ESERCIZIO_PATH}, row.environment}, row.key, row.status, row.left);
}

INSTANTIATE_TEST_SUITE_P(InTerminal, CharacterSetTable, testing::ValuesIn(CHARACTER_SET_ROWS),
                         row_name<character_set_row>);

// An input flag on the terminal that key mode turns off, and a key it would change.
struct input_flag_row {
    const char *name;
    tcflag_t input_flags;
    std::string key;
    int status;
};

void PrintTo(const input_flag_row &row, std::ostream *out)
{
    *out << row.name;
}

const input_flag_row INPUT_FLAG_ROWS[] = {
    {.name = "ISTRIP_EGraveKeepsItsEighthBit", .input_flags = ISTRIP, .key = "\xc3\xa8", .status = 232},
    {.name = "ISTRIP_YDiaeresisKeepsItsEighthBit", .input_flags = ISTRIP, .key = "\xc3\xbf", .status = 255},
    {.name = "PARMRK_AByte255IsNotDoubled", .input_flags = PARMRK | INPCK, .key = "\xff", .status = 255},
    {.name = "IGNCR_EnterIsNotDropped", .input_flags = IGNCR, .key = "\r", .status = 13},
};

class InputFlagTable : public testing::TestWithParam<input_flag_row> {};

TEST_P(InputFlagTable, KeyModeTakesEveryByteUnchanged)
{
    const input_flag_row &row = GetParam();
    TerminalRun::options how;
    how.set_input_flags = row.input_flags;
    expect_key_gives(how, esercizio(), row.key, row.status, 0);
}

INSTANTIATE_TEST_SUITE_P(InTerminal, InputFlagTable, testing::ValuesIn(INPUT_FLAG_ROWS), row_name<input_flag_row>);

// Every flag that key mode changes set, and elsewhere settings that it must keep: output and
// control flags, a speed, BRKINT, other input flow control, control characters of their own.
void unusual_mode(termios &mode)
{
    mode.c_iflag |= KEY_MODE_INPUT_FLAGS | BRKINT | INPCK | IXOFF | IXANY | IMAXBEL;
    mode.c_oflag |= OPOST | ONLCR | OCRNL | ONOCR | TAB3;
    mode.c_cflag = (mode.c_cflag | CLOCAL | CSTOPB) & ~static_cast<tcflag_t>(HUPCL);
    mode.c_lflag |= KEY_MODE_LOCAL_FLAGS | ECHOE | ECHOK | ECHONL | ECHOCTL | NOFLSH;
    mode.c_cc[VINTR] = 0x14;
    mode.c_cc[VQUIT] = 0x1e;
    mode.c_cc[VERASE] = 0x08;
    mode.c_cc[VKILL] = 0x0b;
    mode.c_cc[VEOF] = 0x01;
    mode.c_cc[VEOL] = 0x1f;
    mode.c_cc[VSUSP] = 0x0e;
    mode.c_cc[VSTART] = 0x10;
    mode.c_cc[VSTOP] = 0x12;
    mode.c_cc[VMIN] = 7;
    mode.c_cc[VTIME] = 9;
    cfsetispeed(&mode, B1200);
    cfsetospeed(&mode, B1200);
}

TEST(InTerminal, KeyModeChangesOnlyItsOwnFlags)
{
    TerminalRun run;
    TerminalRun::options how;
    how.change_mode = unusual_mode;
    ASSERT_TRUE(start_at_key_wait(run, how));
    // Only key mode's own flags change, and every byte comes at once.
    termios expected = run.mode_before;
    expected.c_lflag &= ~KEY_MODE_LOCAL_FLAGS;
    expected.c_iflag &= ~KEY_MODE_INPUT_FLAGS;
    expected.c_cc[VMIN] = 1;
    expected.c_cc[VTIME] = 0;
    termios during = run.mode();
    EXPECT_EQ(during.c_iflag, expected.c_iflag);
    EXPECT_EQ(during.c_oflag, expected.c_oflag);
    EXPECT_EQ(during.c_cflag, expected.c_cflag);
    EXPECT_EQ(during.c_lflag, expected.c_lflag);
    EXPECT_EQ(cfgetispeed(&during), static_cast<speed_t>(B1200));
    for (std::size_t i = 0; i < NCCS; ++i)
        EXPECT_EQ(during.c_cc[i], expected.c_cc[i]) << "control character " << i;
    run.type("a");
    EXPECT_EQ(exit_code(run.finish()), 97);
    EXPECT_TRUE(same_mode(run.mode(), run.mode_before));
}

TEST(InTerminal, ReportsAloneDoNotEndTheWait)
{
    TerminalRun run;
    ASSERT_TRUE(start_at_key_wait(run));
    run.type("\x1b[I\x1b[M !!\x1b[<0;3;4M\x1b[<0;3;4m\x1b[32;3;4M\x1b[97;1:3u\x1b[200~\x1b[201~\x1b[O");
    ASSERT_TRUE(run.reads_everything_typed());
    // A report that ended the wait would leave q unread, and the status would be another.
    run.type("q");
    EXPECT_EQ(exit_code(run.finish()), 113) << "a report ended the wait";
    EXPECT_EQ(run.unread_input(), 0);
    EXPECT_TRUE(same_mode(run.mode(), run.mode_before));
}

// Bytes that arrive in parts: after each part but the last, once the program has read it, the
// terminal stays quiet for the pause given. A sequence or a character waits 100 ms for its next
// byte and a paste 500 ms, so a pause well inside such a wait must not end what it is in, and
// one well past it must: what is typed then belongs to the shell. A key typed after the end comes
// in line mode, where only a whole line counts as unread, so it is an Enter.
struct typed_part {
    std::string bytes;
    std::chrono::milliseconds pause_after = 0ms;
};

struct parts_row {
    const char *name;
    std::vector<typed_part> parts;
    int status;
    int left = 0;  // bytes left unread
};

void PrintTo(const parts_row &row, std::ostream *out)
{
    *out << row.name;
}

const parts_row PARTS_ROWS[] = {
    {.name = "UpWhoseBracketAComes30MsAfterItsEsc", .parts = {{"\x1b", 30ms}, {"[A"}}, .status = 0},
    {.name = "Esc_ThenEnter400MsLater", .parts = {{"\x1b", 400ms}, {"\r"}}, .status = 27, .left = 1},
    {.name = "APasteOfTwoLinesWith200MsBetweenThem",
     .parts = {{"\x1b[200~ls\r", 200ms}, {"echo x\r\x1b[201~"}},
     .status = 108},
    {.name = "APasteWhoseEndMarkerNeverComes_ThenEnter1500MsLater",
     .parts = {{"\x1b[200~xyz", 1500ms}, {"\r"}},
     .status = 120,
     .left = 1},
};

class PartsTable : public testing::TestWithParam<parts_row> {};

TEST_P(PartsTable, WaitsForTheRestOfASequenceOrAPasteOnlyAsLongAsItPromises)
{
    const parts_row &row = GetParam();
    TerminalRun run;
    ASSERT_TRUE(start_at_key_wait(run));
    for (const typed_part &typed : row.parts) {
        run.type(typed.bytes);
        if (typed.pause_after > 0ms) {
            ASSERT_TRUE(run.reads_everything_typed());
            std::this_thread::sleep_for(typed.pause_after);
        }
    }
    EXPECT_EQ(exit_code(run.finish()), row.status);
    EXPECT_TRUE(same_mode(run.mode(), run.mode_before));
    EXPECT_EQ(run.unread_input(), row.left);
}

INSTANTIATE_TEST_SUITE_P(InTerminal, PartsTable, testing::ValuesIn(PARTS_ROWS), row_name<parts_row>);

TEST(InTerminal, NonBlockingTerminalStillWaitsForEachInputAndOutput)
{
    TerminalRun run;
    TerminalRun::options how;
    how.nonblocking_terminal = true;
    ASSERT_TRUE(run.start(esercizio(), how));
    ASSERT_TRUE(run.shows(FIRST_PROMPT));
    // Asleep with the terminal still in line mode, it waits for its line, not for the key.
    ASSERT_TRUE(run.sleeps());
    EXPECT_NE(run.mode().c_lflag & ICANON, 0U) << "the program went on without its line";
    // Ctrl+S holds the output, so the next prompt cannot be written until Ctrl+Q.
    run.type("\x13"
             "ciao\r");
    ASSERT_TRUE(run.reads_everything_typed()) << "the line was not read";
    ASSERT_TRUE(run.sleeps()) << "the prompt was not tried while the output is held";
    run.type("\x11");
    answer_7_then_press_a(run);
    EXPECT_NE(run.screen.find(with_crlf(dialogue_after_prompts(DIALOGUE_CIAO_7, 2))), std::string::npos);
}

// Closed input is at its end at once, and closed output loses the dialogue; the key still comes
// from the terminal.
struct closed_streams_row {
    const char *name;
    std::vector<int> closed;
    std::optional<std::string> piped_input = std::nullopt;
    std::string screen;
};

void PrintTo(const closed_streams_row &row, std::ostream *out)
{
    *out << row.name;
}

const closed_streams_row CLOSED_STREAMS_ROWS[] = {
    {.name = "StandardInput", .closed = {0}, .screen = with_crlf(NO_TEXT_NO_NUMBER)},
    {.name = "StandardOutput", .closed = {1}, .piped_input = "ciao\n7\n", .screen = ""},
    {.name = "AllThree", .closed = {0, 1, 2}, .screen = ""},
};

class ClosedStreamsTable : public testing::TestWithParam<closed_streams_row> {};

TEST_P(ClosedStreamsTable, StandardStreamClosedAtStartIsNotTakenByTheTerminal)
{
    const closed_streams_row &row = GetParam();
    TerminalRun run;
    TerminalRun::options how;
    how.closed_streams = row.closed;
    how.piped_input = row.piped_input;
    ASSERT_TRUE(run.start(esercizio(), how));
    ASSERT_TRUE(run.waits_for_key());
    run.type("a");
    EXPECT_EQ(exit_code(run.finish()), 97);
    EXPECT_EQ(run.screen, row.screen);
    EXPECT_TRUE(same_mode(run.mode(), run.mode_before));
}

INSTANTIATE_TEST_SUITE_P(InTerminal, ClosedStreamsTable, testing::ValuesIn(CLOSED_STREAMS_ROWS),
                         row_name<closed_streams_row>);

// In an orphaned group no stop can happen, so the wait must give up rather than try for ever;
// the harness's deadline fails a program that never ends. A foreground that the program's PID
// namespace cannot name (tcgetpgrp gives 0) is still its own: the wait goes on there.
struct foreground_row {
    const char *name;
    bool background_in_orphaned_group = false;
    std::vector<std::string> launcher = {};  // runs the program, or empty
    int status;
};

void PrintTo(const foreground_row &row, std::ostream *out)
{
    *out << row.name;
}

const foreground_row FOREGROUND_ROWS[] = {
    {.name = "ABackgroundStartInAnOrphanedGroup_MinusOneAtOnce", .background_in_orphaned_group = true, .status = 255},
    {.name = "InAPidNamespaceOfItsOwn_AGives97", .launcher = IN_A_NEW_PID_NAMESPACE, .status = 97},
};

class ForegroundTable : public testing::TestWithParam<foreground_row> {};

TEST_P(ForegroundTable, WaitsForTheKeyOnlyWhereItCanBeBroughtToTheForeground)
{
    const foreground_row &row = GetParam();
    if (!row.launcher.empty() && !namespaces_can_run())
        GTEST_SKIP() << NO_PID_NAMESPACE_HERE;
    TerminalRun run;
    TerminalRun::options how;
    how.piped_input = "ciao\n7\n";
    how.background_in_orphaned_group = row.background_in_orphaned_group;
    ASSERT_TRUE(run.start(esercizio_behind(row.launcher), how));
    if (row.status != 255) {
        ASSERT_TRUE(run.waits_for_key());
        run.type("a");
    }
    EXPECT_EQ(exit_code(run.finish()), row.status);
    EXPECT_TRUE(same_mode(run.mode(), run.mode_before));
    EXPECT_NE(run.screen.find(LAST_LINE_CIAO_7), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(InTerminal, ForegroundTable, testing::ValuesIn(FOREGROUND_ROWS), row_name<foreground_row>);

// Both answers and the key typed before the program asks for them.
struct typed_ahead_row {
    const char *name;
    std::string typed;
    int status;
};

void PrintTo(const typed_ahead_row &row, std::ostream *out)
{
    *out << row.name;
}

const typed_ahead_row TYPED_AHEAD_ROWS[] = {
    {.name = "Q", .typed = "ciao\r7\rq", .status = 113},
    // The Enter arrives as a line feed, typed while in line mode.
    {.name = "Enter", .typed = "ciao\r7\r\r", .status = 13},
    {.name = "XThenY", .typed = "ciao\r7\rxy", .status = 120},
};

class TypedAheadTable : public testing::TestWithParam<typed_ahead_row> {};

TEST_P(TypedAheadTable, TakesKeysTypedAhead)
{
    TerminalRun run;
    ASSERT_TRUE(run.start(esercizio(), {}));
    run.type(GetParam().typed);
    EXPECT_EQ(exit_code(run.finish()), GetParam().status);
    EXPECT_TRUE(same_mode(run.mode(), run.mode_before));
}

INSTANTIATE_TEST_SUITE_P(InTerminal, TypedAheadTable, testing::ValuesIn(TYPED_AHEAD_ROWS), row_name<typed_ahead_row>);

// The first process of a PID namespace cannot die of a signal its kernel drops: it ends with 128
// and the signal's number instead, as its launcher reports.
struct ctrl_c_row {
    const char *name;
    std::vector<std::string> launcher = {};
    int exit_status;  // -1: ended by SIGINT
};

void PrintTo(const ctrl_c_row &row, std::ostream *out)
{
    *out << row.name;
}

const ctrl_c_row CTRL_C_ROWS[] = {
    {.name = "OnItsOwn", .exit_status = -1},
    {.name = "FirstOfAPidNamespace", .launcher = IN_A_NEW_PID_NAMESPACE, .exit_status = 128 + SIGINT},
};

class CtrlCTable : public testing::TestWithParam<ctrl_c_row> {};

TEST_P(CtrlCTable, CtrlCAtAPromptEndsTheProgram)
{
    const ctrl_c_row &row = GetParam();
    if (!row.launcher.empty() && !namespaces_can_run())
        GTEST_SKIP() << NO_PID_NAMESPACE_HERE;
    TerminalRun run;
    ASSERT_TRUE(run.start(esercizio_behind(row.launcher), {}));
    ASSERT_TRUE(run.shows(FIRST_PROMPT));
    run.type("\x03");
    int status = run.finish();
    if (row.exit_status < 0) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    } else {
        EXPECT_EQ(exit_code(status), row.exit_status);
    }
    EXPECT_EQ(run.screen.find(SECOND_PROMPT), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(InTerminal, CtrlCTable, testing::ValuesIn(CTRL_C_ROWS), row_name<ctrl_c_row>);

TEST(InTerminal, EndOfInputAtTheFirstPromptStillAsksForTheNumber)
{
    TerminalRun run;
    ASSERT_TRUE(run.start(esercizio(), {}));
    ASSERT_TRUE(run.shows(FIRST_PROMPT));
    run.type("\x04");
    answer_7_then_press_a(run);
    EXPECT_NE(
        run.screen.find(with_crlf(dialogue_after_prompts(dialogue_answering(DIALOGUE_CIAO_7, {"", "0", "1"}), 2))),
        std::string::npos);
}

TEST(InTerminal, RedirectedOutputArrivesWholeAfterTheKey)
{
    TerminalRun run;
    TerminalRun::options how;
    how.output_to_pipe = true;
    ASSERT_TRUE(run.start(esercizio(), how));
    run.type("ciao\r7\r");
    ASSERT_TRUE(run.waits_for_key());
    std::string early;
    read_some(run.output, early, 100);
    EXPECT_EQ(early, "") << "output was written before the key press";
    run.type("a");
    EXPECT_EQ(exit_code(run.finish()), 97);
    EXPECT_EQ(run.redirected_output, DIALOGUE_CIAO_7);
    EXPECT_EQ(run.screen, "ciao\r\n7\r\n");  // the screen shows only what was typed
}

// A signal sent to the program during its key wait.
struct signal_row {
    const char *name;
    int signal_number;
    bool ignored_at_start = false;  // and so stays ignored
};

void PrintTo(const signal_row &row, std::ostream *out)
{
    *out << row.name;
}

#ifdef ESERCIZIO_UNDER_QEMU_USER
// qemu-user keeps the two highest real-time signals (doc/platforms.md): the highest left stands in.
const int HIGHEST_REAL_TIME_SIGNAL = SIGRTMAX - 2;
#else
const int HIGHEST_REAL_TIME_SIGNAL = SIGRTMAX;
#endif

// Every signal whose default ends the process; SIGSEGV, SIGBUS and SIGFPE are left out, as the
// sanitizer builds catch them themselves.
const signal_row ENDING_SIGNAL_ROWS[] = {
    {.name = "SIGTERM", .signal_number = SIGTERM},
    {.name = "SIGHUP", .signal_number = SIGHUP},
    {.name = "SIGINT", .signal_number = SIGINT},
    {.name = "SIGQUIT", .signal_number = SIGQUIT},
    {.name = "SIGUSR1", .signal_number = SIGUSR1},
    {.name = "SIGUSR2", .signal_number = SIGUSR2},
    {.name = "SIGALRM", .signal_number = SIGALRM},
    {.name = "SIGVTALRM", .signal_number = SIGVTALRM},
    {.name = "SIGPROF", .signal_number = SIGPROF},
    {.name = "SIGXCPU", .signal_number = SIGXCPU},
    {.name = "SIGIO", .signal_number = SIGIO},
    {.name = "SIGPWR", .signal_number = SIGPWR},
    {.name = "SIGSYS", .signal_number = SIGSYS},
    {.name = "SIGTRAP", .signal_number = SIGTRAP},
    {.name = "SIGABRT", .signal_number = SIGABRT},
    {.name = "SIGSTKFLT", .signal_number = SIGSTKFLT},
    {.name = "SIGRTMIN", .signal_number = SIGRTMIN},
    {.name = "SIGRTMINPlus5", .signal_number = SIGRTMIN + 5},
    {.name = "TheHighestRealTimeSignal", .signal_number = HIGHEST_REAL_TIME_SIGNAL},
};

class EndingSignalTable : public testing::TestWithParam<signal_row> {};

TEST_P(EndingSignalTable, SignalDuringTheKeyWaitRestoresTheTerminalFirst)
{
    const int signal_number = GetParam().signal_number;
    TerminalRun run;
    ASSERT_TRUE(start_at_key_wait(run));
    kill(run.pid, signal_number);
    int status = run.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << strsignal(signal_number);
    EXPECT_TRUE(same_mode(run.mode(), run.mode_before));
}

INSTANTIATE_TEST_SUITE_P(InTerminal, EndingSignalTable, testing::ValuesIn(ENDING_SIGNAL_ROWS), row_name<signal_row>);

const signal_row WAIT_GOES_ON_SIGNAL_ROWS[] = {
    {.name = "SIGUSR1IgnoredAtStart", .signal_number = SIGUSR1, .ignored_at_start = true},
    {.name = "SIGTERMIgnoredAtStart", .signal_number = SIGTERM, .ignored_at_start = true},
    {.name = "SIGALRMIgnoredAtStart", .signal_number = SIGALRM, .ignored_at_start = true},
    // Ignored by the program itself, so that the file-size limit fails a write quietly.
    {.name = "SIGXFSZ", .signal_number = SIGXFSZ},
    // The program leads its own session here, so its group is orphaned: the kernel discards the
    // stop that follows the mode's giving back.
    {.name = "SIGTSTPInAnOrphanedGroup", .signal_number = SIGTSTP},
    {.name = "SIGCONT", .signal_number = SIGCONT},
};

class WaitGoesOnSignalTable : public testing::TestWithParam<signal_row> {};

TEST_P(WaitGoesOnSignalTable, SignalThatDoesNotEndTheWaitLeavesItInKeyMode)
{
    const signal_row &row = GetParam();
    const int signal_number = row.signal_number;
    TerminalRun run;
    TerminalRun::options how;
    if (row.ignored_at_start)
        how.ignored_signals = {signal_number};
    ASSERT_TRUE(start_at_key_wait(run, how));
    termios key_mode = run.mode();
    kill(run.pid, signal_number);
    // Taken, and key mode on: a handler that puts the mode back sets key mode again after it.
    EXPECT_TRUE(run.wait_until([&] {
        return !signal_pending(run.pid, signal_number) && same_mode(run.mode(), key_mode);
    })) << "left the wait in another mode";
    run.type("q");
    EXPECT_EQ(exit_code(run.finish()), 113) << "ended the wait";
    EXPECT_TRUE(same_mode(run.mode(), run.mode_before));
}

INSTANTIATE_TEST_SUITE_P(InTerminal, WaitGoesOnSignalTable, testing::ValuesIn(WAIT_GOES_ON_SIGNAL_ROWS),
                         row_name<signal_row>);

// What comes before the hang-up. SIGHUP is ignored, as under nohup, so only the terminal's end can
// end the wait.
struct hang_up_row {
    const char *name;
    int signal_before = 0;          // 0 for none
    std::string typed_before = "";  // and read before the hang-up
};

void PrintTo(const hang_up_row &row, std::ostream *out)
{
    *out << row.name;
}

const hang_up_row HANG_UP_ROWS[] = {
    {.name = "NothingBefore"},
    // The interrupted read left EINTR in errno.
    {.name = "AfterASIGCONTInterruptedTheRead", .signal_before = SIGCONT},
    {.name = "InTheMiddleOfABracketedPaste", .typed_before = "\x1b[200~a"},
};

class HangUpTable : public testing::TestWithParam<hang_up_row> {};

TEST_P(HangUpTable, HangUpDuringTheKeyWaitEndsItWithMinusOneAtOnce)
{
    const hang_up_row &row = GetParam();
    TerminalRun run;
    TerminalRun::options how;
    how.ignored_signals = {SIGHUP};
    ASSERT_TRUE(start_at_key_wait(run, how));
    if (row.signal_before != 0) {
        kill(run.pid, row.signal_before);
        ASSERT_TRUE(run.wait_until([&] { return !signal_pending(run.pid, row.signal_before); }));
    }
    run.type(row.typed_before);
    ASSERT_TRUE(run.reads_everything_typed());
    close(run.keyboard);
    run.keyboard = -1;
    auto hung_up = std::chrono::steady_clock::now();
    EXPECT_EQ(exit_code(wait_for_exit(run.pid, run.started)), 255);
    EXPECT_LT(std::chrono::steady_clock::now() - hung_up, 2s) << "it did not end promptly";
    run.pid = -1;
}

INSTANTIATE_TEST_SUITE_P(InTerminal, HangUpTable, testing::ValuesIn(HANG_UP_ROWS), row_name<hang_up_row>);

// The job-control cases a user meets under an interactive shell: the JobRun's shell does what
// bash does, and the test sends the signals that kill and the terminal would, to the job's group.

// Where the program runs: in no PID namespace of its own, or in one as its first process, which
// no stop can reach, or as its second, where it behaves as anywhere else.
enum class in_pid_namespace { no, as_first, as_second };

// How the job starts: in the foreground or with &, under a parent that ignores or blocks some
// signals, or in a PID namespace of its own.
struct job_start {
    bool background = false;
    std::vector<int> ignored_signals = {};
    std::vector<int> blocked_signals = {};
    in_pid_namespace pid_namespace = in_pid_namespace::no;
    bool shell_ignores_hang_up = false;  // the shell outlives a hang-up, as a supervisor does
    tcflag_t shell_clears_input_flags = 0;
};

enum class act {
    send,            // the signal to the job's group, as kill %1 or the terminal sends it
    stopped_by,      // the shell reports the job stopped by the signal (after a continue, maybe)
    shell_mode,      // the shell puts its own mode back, as bash does when a job stops
    type_at_prompt,  // keys typed while the shell has the terminal: the job must take none
    bg,              // a continue, the shell keeping the terminal
    fg,              // the shell's mode, the terminal to the job, a continue if it saw a stop
    resumes,         // the key wait goes on in the foreground, in key mode, without spinning
    still_waits,     // the key wait goes on as it was, in key mode, without spinning
    hang_up,         // the terminal's other side closes
    key,             // a
};

struct job_step {
    act what;
    int signal_number = 0;  // for send and stopped_by
};

// What the terminal must hold once the job has ended: the mode it started with, or the one
// the shell put on it last (its own, or its line editor's after a start with &).
enum class mode_at_end { as_started, shells };

struct job_row {
    const char *name;
    job_start start;
    std::vector<job_step> steps;
    int exit_status = -1;   // or -1 when it must end by a signal
    int ending_signal = 0;  // that signal
    mode_at_end mode = mode_at_end::as_started;
    bool at_once = false;  // the end comes within 2 s of the last step
};

void PrintTo(const job_row &row, std::ostream *out)
{
    *out << row.name;
}

constexpr job_step send(int signal_number)
{
    return {act::send, signal_number};
}

constexpr job_step stopped_by(int signal_number)
{
    return {act::stopped_by, signal_number};
}

constexpr job_step SHELL_MODE = {act::shell_mode}, TYPE_AT_PROMPT = {act::type_at_prompt}, BG = {act::bg},
                   FG = {act::fg}, RESUMES = {act::resumes}, STILL_WAITS = {act::still_waits}, HANG_UP = {act::hang_up},
                   KEY = {act::key};

// What starts the program where the row says.
std::vector<std::string> launcher_for(in_pid_namespace where)
{
    switch (where) {
    case in_pid_namespace::as_first:
        return IN_A_NEW_PID_NAMESPACE;
    case in_pid_namespace::as_second:
        return BEHIND_A_SHELL_IN_A_NEW_PID_NAMESPACE;
    case in_pid_namespace::no:
        break;
    }
    return {};
}

// Runs the row's steps on a job of its own and checks how it ends.
void run_job_row(const job_row &row)
{
    JobRun run;
    JobRun::job_options how;
    how.background = row.start.background;
    how.ignored_signals = row.start.ignored_signals;
    how.blocked_signals = row.start.blocked_signals;
    how.shell_ignores_hang_up = row.start.shell_ignores_hang_up;
    how.shell_clears_input_flags = row.start.shell_clears_input_flags;
    ASSERT_TRUE(run.start(esercizio_behind(launcher_for(row.start.pid_namespace)), "ciao\n7\n", how));
    termios shell_mode = run.mode_before;
    shell_mode.c_iflag &= ~row.start.shell_clears_input_flags;
    termios shells = row.start.background ? line_editor_mode(shell_mode) : shell_mode;
    if (!row.start.background) {
        ASSERT_TRUE(run.waits_for_key());
    }
    auto last_step = deadline_clock::now();

    for (const job_step &step : row.steps) {
        SCOPED_TRACE("step " + std::to_string(&step - row.steps.data() + 1));
        switch (step.what) {
        case act::send:
            kill(-run.pid, step.signal_number);
            break;
        case act::stopped_by: {
            std::optional<int> status = run.next_status();
            if (status && WIFCONTINUED(*status))  // a continue that the next stop follows at once
                status = run.next_status();
            ASSERT_TRUE(status && WIFSTOPPED(*status)) << "no stop by " << strsignal(step.signal_number);
            EXPECT_EQ(WSTOPSIG(*status), step.signal_number);
            // Stopped by the terminal's signals it set no mode; by SIGTSTP it put its own back.
            if (step.signal_number == SIGTTOU || step.signal_number == SIGTTIN) {
                EXPECT_TRUE(same_mode(run.mode(), shells)) << "a mode set from the background";
            } else if (step.signal_number == SIGTSTP && row.start.pid_namespace != in_pid_namespace::as_first) {
                // Behind a launcher, which stops at once, the program's own stop may come a moment later.
                ASSERT_TRUE(run.wait_until([&] {
                    std::optional<process_status> program = read_process_status(innermost_process(run.pid));
                    return program && program->state == 'T';
                })) << "the program did not stop";
                EXPECT_TRUE(same_mode(run.mode(), run.mode_before)) << "stopped with the terminal in key mode";
            }
            break;
        }
        case act::shell_mode:
            run.restore_shell_mode();
            shells = shell_mode;
            ASSERT_TRUE(run.wait_until([&] { return same_mode(run.mode(), shell_mode); }));
            break;
        case act::type_at_prompt: {
            // Nothing of the job may run and read now: stopped, or ended where it cannot stop.
            pid_t program_process = innermost_process(run.pid);
            run.type("ls\r");
            EXPECT_TRUE(run.wait_until([&] {
                std::optional<process_status> status = read_process_status(program_process);
                return (!status || status->state == 'T' || has_exited(*status)) && run.unread_input() == 3;
            })) << "the job runs on while the shell has the terminal, or took keys typed at its prompt";
            tcflush(run.device, TCIFLUSH);  // the shell reads them
            break;
        }
        case act::bg:
            run.background();
            break;
        case act::fg:
            run.foreground();
            shells = shell_mode;
            break;
        case act::resumes: {
            std::optional<int> status = run.next_status();
            ASSERT_TRUE(status && WIFCONTINUED(*status)) << "not continued";
            ASSERT_TRUE(run.waits_for_key()) << "key mode was not set again";
            break;
        }
        case act::still_waits:
            EXPECT_TRUE(run.wait_until([&] {
                return !signal_pending(innermost_process(run.pid), SIGCONT) && (run.mode().c_lflag & ICANON) == 0;
            }));
            ASSERT_TRUE(run.waits_for_key()) << "the key wait did not go on";
            break;
        case act::hang_up:
            close(run.keyboard);
            run.keyboard = -1;
            break;
        case act::key:
            run.type("a");
            break;
        }
        last_step = deadline_clock::now();
    }

    int status = run.finish();
    if (row.ending_signal != 0) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.ending_signal)
            << "it did not end by " << strsignal(row.ending_signal);
    } else {
        EXPECT_EQ(exit_code(status), row.exit_status);
    }
    if (run.keyboard >= 0) {  // a hung-up terminal has no mode and no input left to tell
        EXPECT_TRUE(same_mode(run.mode(), row.mode == mode_at_end::shells ? shells : run.mode_before));
        EXPECT_EQ(run.unread_input(), 0) << "a key was left for the shell";
    }
    if (row.at_once) {
        EXPECT_LT(deadline_clock::now() - last_step, 2s) << "it did not end at once";
    }
}

const job_start FOREGROUND = {};
const job_start BOTH_IGNORED = {.ignored_signals = {SIGTTOU, SIGTTIN}};
const job_start UNDER_NOHUP = {.ignored_signals = {SIGHUP}, .shell_ignores_hang_up = true};
const job_start FIRST_OF_A_PID_NAMESPACE = {.pid_namespace = in_pid_namespace::as_first};
const job_start SECOND_OF_A_PID_NAMESPACE = {.pid_namespace = in_pid_namespace::as_second};

const job_row JOB_ROWS[] = {
    {.name = "AKey", .start = FOREGROUND, .steps = {KEY}, .exit_status = 97},
    {.name = "SIGTERM", .start = FOREGROUND, .steps = {send(SIGTERM)}, .ending_signal = SIGTERM},
    {.name = "AContinueWithNoStop", .start = FOREGROUND, .steps = {send(SIGCONT), STILL_WAITS, KEY}, .exit_status = 97},

    // Stopped, the shell has the terminal until fg; continued in the background, the job must
    // stop itself there until fg.
    {.name = "SIGTSTP_Fg",
     .start = FOREGROUND,
     .steps = {send(SIGTSTP), stopped_by(SIGTSTP), SHELL_MODE, TYPE_AT_PROMPT, FG, RESUMES, KEY},
     .exit_status = 97},
    {.name = "SIGSTOP_Fg",
     .start = FOREGROUND,
     .steps = {send(SIGSTOP), stopped_by(SIGSTOP), SHELL_MODE, FG, RESUMES, KEY},
     .exit_status = 97},
    // The mode given back at each stop.
    {.name = "SIGTSTP_Fg_SIGTSTPAgain_Fg",
     .start = FOREGROUND,
     .steps = {send(SIGTSTP), stopped_by(SIGTSTP), FG, RESUMES, send(SIGTSTP), stopped_by(SIGTSTP), FG, RESUMES, KEY},
     .exit_status = 97},
    {.name = "SIGTSTP_Bg",
     .start = FOREGROUND,
     .steps =
         {send(SIGTSTP), stopped_by(SIGTSTP), SHELL_MODE, BG, stopped_by(SIGTTOU), TYPE_AT_PROMPT, FG, RESUMES, KEY},
     .exit_status = 97},
    {.name = "SIGSTOP_Bg",
     .start = FOREGROUND,
     .steps = {send(SIGSTOP), stopped_by(SIGSTOP), SHELL_MODE, BG, stopped_by(SIGTTOU), FG, RESUMES, KEY},
     .exit_status = 97},
    {.name = "SIGTSTP_AContinueWithNoFg",
     .start = FOREGROUND,
     .steps = {send(SIGTSTP), stopped_by(SIGTSTP), SHELL_MODE, send(SIGCONT), stopped_by(SIGTTOU), FG, RESUMES, KEY},
     .exit_status = 97},
    {.name = "SIGTTOUIgnored_SIGTSTP_BgStopsItBySIGTTIN",
     .start = {.ignored_signals = {SIGTTOU}},
     .steps = {send(SIGTSTP), stopped_by(SIGTSTP), SHELL_MODE, BG, stopped_by(SIGTTIN), FG, RESUMES, KEY},
     .exit_status = 97},
    {.name = "SIGTSTP_Bg_Fg_SIGUSR1",
     .start = FOREGROUND,
     .steps = {send(SIGTSTP), stopped_by(SIGTSTP), SHELL_MODE, BG, stopped_by(SIGTTOU), FG, RESUMES, send(SIGUSR1)},
     .ending_signal = SIGUSR1},
    {.name = "SIGTSTP_Bg_Fg_SIGTERM",
     .start = FOREGROUND,
     .steps = {send(SIGTSTP), stopped_by(SIGTSTP), SHELL_MODE, BG, stopped_by(SIGTTOU), FG, RESUMES, send(SIGTERM)},
     .ending_signal = SIGTERM},
    // The wait puts back the mask it was started with, not one it never saved.
    {.name = "SIGUSR1BlockedByTheParent_SIGTSTP_Bg_Fg_SIGUSR1StaysBlocked",
     .start = {.blocked_signals = {SIGUSR1}},
     .steps = {send(SIGTSTP),
               stopped_by(SIGTSTP),
               SHELL_MODE,
               BG,
               stopped_by(SIGTTOU),
               FG,
               RESUMES,
               send(SIGUSR1),
               STILL_WAITS,
               KEY},
     .exit_status = 97},

    // An ending signal after a stop leaves the shell's mode, which the whole mode tells apart.
    {.name = "SIGTSTP_Bg_SIGTERMAndTheContinueOfBashsKill",
     .start = FOREGROUND,
     .steps = {send(SIGTSTP), stopped_by(SIGTSTP), SHELL_MODE, BG, stopped_by(SIGTTOU), send(SIGTERM), send(SIGCONT)},
     .ending_signal = SIGTERM,
     .mode = mode_at_end::shells},
    {.name = "SIGSTOP_Bg_SIGTERM",
     .start = FOREGROUND,
     .steps = {send(SIGSTOP), stopped_by(SIGSTOP), SHELL_MODE, BG, stopped_by(SIGTTOU), send(SIGTERM), send(SIGCONT)},
     .ending_signal = SIGTERM,
     .mode = mode_at_end::shells},
    {.name = "SIGSTOPUnderAShellThatKeepsTheJobsMode_Bg_SIGTERM",
     .start = FOREGROUND,
     .steps = {send(SIGSTOP), stopped_by(SIGSTOP), BG, stopped_by(SIGTTOU), send(SIGTERM), send(SIGCONT)},
     .ending_signal = SIGTERM,
     .mode = mode_at_end::shells},
    {.name = "SIGSTOP_SIGTERM_ThenBg",
     .start = FOREGROUND,
     .steps = {send(SIGSTOP), stopped_by(SIGSTOP), SHELL_MODE, send(SIGTERM), BG},
     .ending_signal = SIGTERM,
     .mode = mode_at_end::shells},
    {.name = "SIGSTOPUnderAShellThatKeepsTheJobsMode_SIGTERM_ThenBg",
     .start = FOREGROUND,
     .steps = {send(SIGSTOP), stopped_by(SIGSTOP), send(SIGTERM), BG},
     .ending_signal = SIGTERM,
     .mode = mode_at_end::shells},
    {.name = "SIGSTOPUnderAShellWhoseModeHasKeyModesInputFlags_Bg_SIGTERM",
     .start = {.shell_clears_input_flags = KEY_MODE_INPUT_FLAGS},
     .steps = {send(SIGSTOP), stopped_by(SIGSTOP), SHELL_MODE, BG, stopped_by(SIGTTOU), send(SIGTERM), send(SIGCONT)},
     .ending_signal = SIGTERM,
     .mode = mode_at_end::shells},

    // Under nohup only the terminal's end ends the wait, and a continue before it must not
    // turn that end into an interruption to wait through.
    {.name = "UnderNohup_AContinue_AHangUp",
     .start = UNDER_NOHUP,
     .steps = {send(SIGCONT), STILL_WAITS, HANG_UP},
     .exit_status = 255,
     .at_once = true},
    {.name = "UnderNohup_SIGTSTP_Fg_AHangUp",
     .start = UNDER_NOHUP,
     .steps = {send(SIGTSTP), stopped_by(SIGTSTP), FG, RESUMES, HANG_UP},
     .exit_status = 255,
     .at_once = true},

    // Started with &: the shell's line editor has its own mode on the terminal meanwhile, which
    // is not the mode to put back at the end.
    {.name = "StartedWithAmpersand_StopsBySIGTTOU",
     .start = {.background = true},
     .steps = {stopped_by(SIGTTOU), TYPE_AT_PROMPT, FG, RESUMES, KEY},
     .exit_status = 97},
    {.name = "StartedWithAmpersand_SIGTTOUIgnored_StopsBySIGTTIN",
     .start = {.background = true, .ignored_signals = {SIGTTOU}},
     .steps = {stopped_by(SIGTTIN), FG, RESUMES, KEY},
     .exit_status = 97},
    {.name = "StartedWithAmpersand_SIGCONTBlocked_FgStillResumesIt",
     .start = {.background = true, .blocked_signals = {SIGCONT}},
     .steps = {stopped_by(SIGTTOU), FG, RESUMES, KEY},
     .exit_status = 97},
    {.name = "StartedWithAmpersand_SIGTTOUAndSIGTTINBlocked_StillStops",
     .start = {.background = true, .blocked_signals = {SIGTTOU, SIGTTIN}},
     .steps = {stopped_by(SIGTTOU), FG, RESUMES, KEY},
     .exit_status = 97},

    // Where no stop can happen, a wait that finds itself in the background ends at once.
    {.name = "SIGTTOUAndSIGTTINIgnored_StartedWithAmpersand",
     .start = {.background = true, .ignored_signals = {SIGTTOU, SIGTTIN}},
     .steps = {},
     .exit_status = 255,
     .mode = mode_at_end::shells,
     .at_once = true},
    {.name = "SIGTTOUAndSIGTTINIgnored_SIGTSTP_Fg",
     .start = BOTH_IGNORED,
     .steps = {send(SIGTSTP), stopped_by(SIGTSTP), SHELL_MODE, FG, RESUMES, KEY},
     .exit_status = 97},
    {.name = "SIGTTOUAndSIGTTINIgnored_SIGTSTP_Bg",
     .start = BOTH_IGNORED,
     .steps = {send(SIGTSTP), stopped_by(SIGTSTP), SHELL_MODE, BG},
     .exit_status = 255,
     .mode = mode_at_end::shells,
     .at_once = true},

    // The first process of a PID namespace: the kernel lets no signal left at its default reach
    // it, so no stop can happen, and an ending signal ends it with 128 and its number.
    {.name = "FirstOfAPidNamespace_AKey", .start = FIRST_OF_A_PID_NAMESPACE, .steps = {KEY}, .exit_status = 97},
    {.name = "FirstOfAPidNamespace_SIGTERM",
     .start = FIRST_OF_A_PID_NAMESPACE,
     .steps = {send(SIGTERM)},
     .exit_status = 128 + SIGTERM,
     .at_once = true},
    {.name = "FirstOfAPidNamespace_SIGTSTP_ItsLauncherStops_TheShellsPrompt",
     .start = FIRST_OF_A_PID_NAMESPACE,
     .steps = {send(SIGTSTP), stopped_by(SIGTSTP), SHELL_MODE, TYPE_AT_PROMPT, FG},
     .exit_status = 255,
     .mode = mode_at_end::shells},
    {.name = "FirstOfAPidNamespace_SIGSTOP_Fg",
     .start = FIRST_OF_A_PID_NAMESPACE,
     .steps = {send(SIGSTOP), stopped_by(SIGSTOP), SHELL_MODE, FG, RESUMES, KEY},
     .exit_status = 97},
    {.name = "FirstOfAPidNamespace_StartedWithAmpersand",
     .start = {.background = true, .pid_namespace = in_pid_namespace::as_first},
     .steps = {},
     .exit_status = 255,
     .mode = mode_at_end::shells,
     .at_once = true},

    // The second process, behind a shell that is the first: stops happen as anywhere else.
    {.name = "SecondOfAPidNamespace_SIGTSTP_Fg",
     .start = SECOND_OF_A_PID_NAMESPACE,
     .steps = {send(SIGTSTP), stopped_by(SIGTSTP), SHELL_MODE, TYPE_AT_PROMPT, FG, RESUMES, KEY},
     .exit_status = 97},
    {.name = "SecondOfAPidNamespace_StartedWithAmpersand_StopsBySIGTTOU",
     .start = {.background = true, .pid_namespace = in_pid_namespace::as_second},
     .steps = {stopped_by(SIGTTOU), TYPE_AT_PROMPT, FG, RESUMES, KEY},
     .exit_status = 97},
};

class JobTable : public testing::TestWithParam<job_row> {};

#ifdef ESERCIZIO_EMULATOR_IGNORES_HANDLER_MASKS
// Whether the row continues the program in the background with the terminal still in key mode:
// the continue's handler then puts the mode back with SIGTTOU blocked by its mask.
bool continues_in_background_in_key_mode(const job_row &row)
{
    auto step_of = [&row](act what) {
        return std::find_if(
            row.steps.begin(), row.steps.end(), [what](const job_step &step) { return step.what == what; });
    };
    return step_of(act::bg) < step_of(act::shell_mode);
}
#endif

TEST_P(JobTable, EveryStateOfTheKeyWaitAndWhatReachesIt)
{
    const job_row &row = GetParam();
    if (row.start.pid_namespace != in_pid_namespace::no && !namespaces_can_run())
        GTEST_SKIP() << NO_PID_NAMESPACE_HERE;
#ifdef ESERCIZIO_EMULATOR_IGNORES_HANDLER_MASKS
    if (continues_in_background_in_key_mode(row))
        GTEST_SKIP() << "this emulator runs a signal handler without its mask (doc/platforms.md): the program "
                        "would stop in the handler, as on no real processor";
#endif
    run_job_row(row);
}

INSTANTIATE_TEST_SUITE_P(AsAJob, JobTable, testing::ValuesIn(JOB_ROWS), row_name<job_row>);

TEST(AsAJob, HangUpAtAPromptUnderALeaderThatOutlivesItEndsWithMinusOne)
{
    // A supervisor that ignores SIGHUP leads the session and the program runs under nohup: the
    // hang-up ends both inputs, and the hung-up terminal cannot tell its foreground. Nobody would
    // ever continue a stop now, so the key wait must give up at once.
    JobRun run;
    JobRun::job_options how;
    how.ignored_signals = {SIGHUP};
    how.input_from_terminal = true;
    how.shell_ignores_hang_up = true;
    ASSERT_TRUE(run.start(esercizio(), "", how));
    ASSERT_TRUE(run.shows(FIRST_PROMPT));
    close(run.keyboard);
    run.keyboard = -1;
    auto hung_up = std::chrono::steady_clock::now();
    std::optional<int> status = run.next_status();
    ASSERT_TRUE(status) << "the job neither ended nor stopped";
    ASSERT_FALSE(WIFSTOPPED(*status)) << "stopped for good by " << strsignal(WSTOPSIG(*status));
    run.pid = -1;  // it has ended
    EXPECT_EQ(exit_code(*status), 255);
    EXPECT_LT(std::chrono::steady_clock::now() - hung_up, 2s) << "it did not end promptly";
}

}  // namespace
