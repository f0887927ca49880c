// The manual page holds the full key table; a Markdown document may show some of its rows, as the
// README does with the common keys. Every such row must stand in the manual page's table as it is,
// in the same order, so that a key changed in one place shows up here as missing from the other.
// The dialogue fixture, the sessions that the README and the manual page show and the texts the
// page quotes are held to the program's texts in the same way, so that a changed prompt or result
// shows up here, each place named, until the fixture and both documents follow.
#include "dialogue_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const char *path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

std::string trimmed(const std::string &text)
{
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A row as one line, its cells parted by " | ", which makes a failure easy to read.
std::string joined(const std::vector<std::string> &cells)
{
    std::string row;
    for (const std::string &cell : cells)
        row += (row.empty() ? "" : " | ") + cell;
    return row;
}

// The cells of a Markdown table row "| a | `b` |" as plain text: a, b.
std::vector<std::string> markdown_cells(const std::string &line)
{
    std::vector<std::string> cells;
    std::size_t start = 1;
    for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
        std::string cell;
        for (char c : line.substr(start, bar - start))
            if (c != '`')
                cell += c;
        cells.push_back(trimmed(cell));
    }
    return cells;
}

// The rows of every table whose header's first cell is "key", one list a table, headers left out.
std::vector<std::vector<std::string>> markdown_key_tables(const std::vector<std::string> &lines)
{
    auto is_header = [](const std::string &line) {
        std::vector<std::string> cells = markdown_cells(line);
        return line.starts_with("|") && !cells.empty() && cells.front() == "key";
    };
    std::vector<std::vector<std::string>> tables;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!is_header(lines[i]))
            continue;
        std::vector<std::string> rows;
        for (i += 2; i < lines.size() && lines[i].starts_with("|"); ++i)
            rows.push_back(joined(markdown_cells(lines[i])));
        tables.push_back(rows);
    }
    return tables;
}

// A line of the manual page as plain text: font changes dropped, the escapes the page uses
// turned into their characters. Any other escape stays as it is, to show in a failure.
std::string roff_text(const std::string &line)
{
    const struct {
        std::string escape, text;
    } escapes[] = {
        {"\\fB", ""},
        {"\\fI", ""},
        {"\\fR", ""},
        {"\\fP", ""},
        {"\\&", ""},
        {"\\e", "\\"},
        {"\\-", "-"},
        {"\\(aq", "'"},
        {"\\(`e", "\xc3\xa8"},
        {"\\ ", " "},
        {"\\[Eu]", "\xe2\x82\xac"},
    };
    std::string text;
    for (std::size_t i = 0; i < line.size();) {
        bool replaced = false;
        for (const auto &e : escapes)
            if (line.compare(i, e.escape.size(), e.escape) == 0) {
                text += e.text;
                i += e.escape.size();
                replaced = true;
                break;
            }
        if (!replaced)
            text += line[i++];
    }
    return text;
}

// The rows of the manual page's one table, without its header: tbl data lines between the
// format line (the first ending in ".") and ".TE", cells parted by the table's tab character,
// a T{ ... T} block being one cell over several lines. Rules ("_") and requests are not rows.
std::vector<std::string> man_key_table(const std::vector<std::string> &lines)
{
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != ".TS")
        ++i;
    char separator = '\t';
    if (std::size_t tab = i + 1 < lines.size() ? lines[i + 1].find("tab(") : std::string::npos;
        tab != std::string::npos && tab + 4 < lines[i + 1].size())
        separator = lines[i + 1][tab + 4];
    while (i < lines.size() && !lines[i].ends_with("."))
        ++i;
    std::vector<std::string> rows;
    std::vector<std::string> cells;
    std::string block;
    bool in_block = false;
    // Takes the cells of a data line, or of what follows a block's "T}" on its line.
    auto take_cells = [&](const std::string &text) {
        std::size_t start = 0;
        for (;;) {
            std::size_t at = text.find(separator, start);
            std::string cell = text.substr(start, at == std::string::npos ? at : at - start);
            if (cell == "T{") {
                in_block = true;
                block.clear();
                return;
            }
            cells.push_back(trimmed(roff_text(cell)));
            if (at == std::string::npos)
                break;
            start = at + 1;
        }
        rows.push_back(joined(cells));
        cells.clear();
    };
    for (++i; i < lines.size() && lines[i] != ".TE"; ++i) {
        const std::string &line = lines[i];
        if (in_block && line.starts_with("T}")) {
            in_block = false;
            cells.push_back(trimmed(roff_text(block)));
            if (line.size() > 3)
                take_cells(line.substr(3));  // after "T}" and the separator
            else {
                rows.push_back(joined(cells));
                cells.clear();
            }
        } else if (in_block)
            block += (block.empty() ? "" : " ") + line;
        else if (line != "_" && !line.starts_with("."))
            take_cells(line);
    }
    if (!rows.empty())
        rows.erase(rows.begin());
    return rows;
}

// The README's short table and any other document's key table, each against the manual page's:
// every row there word for word, and in the manual page's order.
void expect_rows_in_man_page_order(const std::string &document, const std::vector<std::string> &rows,
                                   const std::vector<std::string> &man)
{
    auto next = man.begin();
    for (const std::string &row : rows) {
        auto at = std::find(next, man.end(), row);
        if (at != man.end())
            next = at + 1;
        else if (std::find(man.begin(), man.end(), row) != man.end())
            ADD_FAILURE() << document << ": out of the manual page's order: " << row;
        else
            ADD_FAILURE() << document << ": not in the manual page: " << row;
    }
}

// The Markdown documents, by their paths from the top of the sources. The build names only the
// README's path, so the others are found beside it.
const char *const DOCUMENTS[] = {"README.md", "CONTRIBUTING.md", "doc/platforms.md", "tests/README.md"};

std::string source_path(const std::string &relative)
{
    std::string readme = README_PATH;
    return readme.substr(0, readme.size() - std::string("README.md").size()) + relative;
}

TEST(Documentation, EveryKeyTableOfTheDocumentsIsPartOfTheManPage)
{
    std::vector<std::string> man = man_key_table(lines_of(MAN_PAGE_PATH));
    ASSERT_FALSE(man.empty()) << "no key table in " << MAN_PAGE_PATH;
    for (const std::string &row : man)
        EXPECT_EQ(std::count(row.begin(), row.end(), '|'), 2) << "not three cells in the page: " << row;
    for (const char *document : DOCUMENTS) {
        std::vector<std::string> lines = lines_of(source_path(document).c_str());
        ASSERT_FALSE(lines.empty()) << "cannot read " << source_path(document);
        std::vector<std::vector<std::string>> tables = markdown_key_tables(lines);
        if (document == std::string("README.md")) {
            ASSERT_EQ(tables.size(), 1u) << "the README has no one table of the common keys";
        }
        for (const std::vector<std::string> &rows : tables) {
            EXPECT_FALSE(rows.empty()) << document << ": a key table without rows";
            expect_rows_in_man_page_order(document, rows, man);
        }
    }
}

// The lines of the first fenced block after the heading.
std::vector<std::string> markdown_block_under(const std::vector<std::string> &lines, const std::string &heading)
{
    auto line = std::find(lines.begin(), lines.end(), heading);
    line = std::find_if(line, lines.end(), [](const std::string &l) { return l.starts_with("```"); });
    if (line == lines.end())
        return {};
    auto end = std::find_if(line + 1, lines.end(), [](const std::string &l) { return l.starts_with("```"); });
    return {line + 1, end};
}

// The lines of each example of the manual page's EXAMPLES, from ".EX" to ".EE", as plain text.
std::vector<std::vector<std::string>> man_examples(const std::vector<std::string> &lines)
{
    std::vector<std::vector<std::string>> examples;
    bool in_example = false;
    auto line = std::find(lines.begin(), lines.end(), ".SH EXAMPLES");
    for (line = line == lines.end() ? line : line + 1; line != lines.end() && !line->starts_with(".SH"); ++line) {
        if (*line == ".EX") {
            examples.emplace_back();
            in_example = true;
        } else if (*line == ".EE")
            in_example = false;
        else if (in_example)
            examples.back().push_back(roff_text(*line));
    }
    return examples;
}

// The texts that the manual page's numbered dialogue quotes, each on a line of its own as
// .RB \(lq "text" \(rq, in their order there.
std::vector<std::string> man_quoted_texts(const std::vector<std::string> &lines)
{
    const std::string quote = ".RB \\(lq \"";
    std::vector<std::string> texts;
    auto line = std::find(lines.begin(), lines.end(), ".SH DESCRIPTION");
    for (line = line == lines.end() ? line : line + 1; line != lines.end() && !line->starts_with(".SH"); ++line)
        if (line->starts_with(quote))
            texts.push_back(roff_text(line->substr(quote.size(), line->find('"', quote.size()) - quote.size())));
    return texts;
}

// The program's texts as the manual page quotes them: each up to its conversion, without the
// line ends before it.
std::vector<std::string> program_texts()
{
    std::vector<std::string> texts;
    for (std::string text : {FIRST_PROMPT, SECOND_PROMPT, REVERSED_TEXT, EVENNESS, PRIMALITY}) {
        text = text.substr(0, text.find('%'));
        texts.push_back(text.substr(std::min(text.find_first_not_of('\n'), text.size())));
    }
    return texts;
}

// A result's format with its one conversion, a %s or a %i, replaced by the value.
std::string with_value(const std::string &format, const std::string &value)
{
    std::size_t conversion = format.find('%');
    return format.substr(0, conversion) + value + format.substr(conversion + 2);
}

// The results that the program's texts give for ciao and 7.
const std::string RESULTS_CIAO_7 =
    with_value(REVERSED_TEXT, "oaic") + with_value(EVENNESS, "0") + with_value(PRIMALITY, "1");

TEST(Documentation, TheFixtureIsWhatTheProgramsTextsWriteForCiaoAnd7)
{
    EXPECT_EQ(dialogue_fixture(), FIRST_PROMPT + std::string(SECOND_PROMPT) + RESULTS_CIAO_7)
        << DIALOGUE_FIXTURE << " and the texts of src/dialogue_texts.h disagree: "
        << "change the fixture by hand to what the texts write for ciao and 7";
}

// A session as a document shows it: the command that starts it on the first line, what the
// shell says of the exit status on the last, and between them the dialogue.
struct shown_session {
    std::string where;
    std::vector<std::string> lines;
    std::string expected;  // what the program's texts write there
};

TEST(Documentation, TheSessionsShownAreTheProgramsDialogue)
{
    const std::string typed = FIRST_PROMPT + std::string("ciao\n") + SECOND_PROMPT + "7\n" + RESULTS_CIAO_7;
    const std::string piped = FIRST_PROMPT + std::string(SECOND_PROMPT) + RESULTS_CIAO_7;
    const std::vector<std::vector<std::string>> examples = man_examples(lines_of(MAN_PAGE_PATH));
    auto example = [&](std::size_t i) { return i < examples.size() ? examples[i] : std::vector<std::string>{}; };
    const shown_session sessions[] = {
        {"README.md, under \"A session\"", markdown_block_under(lines_of(README_PATH), "## A session"), typed},
        {"the manual page's EXAMPLES, the run on a terminal", example(0), typed},
        {"the manual page's EXAMPLES, the run with piped input", example(1), piped},
    };
    for (const shown_session &session : sessions) {
        std::string in_document;
        for (std::size_t i = 1; i + 1 < session.lines.size(); ++i)
            in_document += (i == 1 ? "" : "\n") + session.lines[i];
        EXPECT_EQ(in_document, session.expected) << session.where;
    }
}

TEST(Documentation, TheManPageQuotesEachTextOfTheDialogue)
{
    EXPECT_EQ(man_quoted_texts(lines_of(MAN_PAGE_PATH)), program_texts())
        << "the texts quoted in the numbered dialogue of " << MAN_PAGE_PATH;
}

}  // namespace
