/*
 * Turns one set of option declarations into a command-line parser, the help text, groff option
 * entries and bash completion data. Each declaring method of CommandLine records an option twice:
 * in the tool declaration, which the text builders read, and in a CLI11 app, which does the
 * parsing. Targets are bound by reference, so they must outlive the call to parse. Options and
 * operands are declared first; then parse screens the raw words, runs CLI11, answers a request for
 * the declaration and last checks the ranges of numbers. parseOrExit wraps that for a main
 * function and turns the outcome into an exit status.
 */
#include "tools/common/cli.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "loaders/loaders.h"
#include "trelvik_version.h"

namespace argument {

// The kind is plain text because the range is not known here; CommandLine::number takes the bounds
// and checks them after parsing.
Argument count() { return {"N", ArgumentKind::text, {}}; }
Argument number() { return {"NUMBER", ArgumentKind::text, {}}; }
// The sizes file managers ask thumbnails in (normal, large, x-large, xx-large).
Argument side() { return {"SIZE", ArgumentKind::size, {"128", "256", "512", "1024"}}; }
// The sizes feed the completion script only; nothing in the parser holds a value to this list.
Argument size() { return {"WxH", ArgumentKind::size, {"640x480", "1280x720", "1280x1024", "1920x1080", "2560x1440"}}; }
Argument angles() { return {"X,Y,Z", ArgumentKind::text, {}}; }
Argument point() { return {"X,Y,Z", ArgumentKind::text, {}}; }
Argument folder() { return {"DIR", ArgumentKind::folder, {}}; }
Argument picture() { return {"FILE", ArgumentKind::pictureFile, {}}; }
Argument extensions() { return {"LIST", ArgumentKind::extensionList, {}}; }

// Throws std::logic_error on a word with any other character. completionKind joins the words with
// spaces inside a single-quoted shell string, so a space would split one word in two and a quote
// would end the string early.
Argument oneOf(const std::string& metavar, std::vector<std::string> words)
{
    // The words go into the completion script as they are (a colon, as in 16:9, is one of
    // bash's word breaks, which the script deals with).
    for (const std::string& word : words)
        for (const char c : word)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' && c != ':')
                throw std::logic_error("a word argument takes plain words: " + word);
    return {metavar, ArgumentKind::word, std::move(words)};
}

} // namespace argument

namespace {

// Splits at commas without trimming, so "-q,--quiet" gives "-q" and "--quiet". The result has at
// least one element, even for an empty text, which is what lets longestName and helpText use
// back() and front() unchecked.
std::vector<std::string> splitNames(const std::string& names)
{
    std::vector<std::string> out;
    size_t start = 0;
    // With <= the piece after a trailing comma is still taken, as an empty name. For "a,b" start
    // goes 0, 2, 4 and the loop ends, as 4 is past the size of 3.
    while (start <= names.size()) {
        const size_t comma = std::min(names.find(',', start), names.size());
        out.push_back(names.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// Goes by position, not length: the long name has to be declared last, as in "-q,--quiet", for
// messages to show it.
std::string longestName(const OptionDeclaration& option) { return option.names.back(); }

// Matches the whole name, dashes included. The pointer goes into the caller's vector, so that
// vector must stay alive and unchanged while the result is used; null means no such option.
const OptionDeclaration* findOption(const std::vector<OptionDeclaration>& options, const std::string& name)
{
    for (const OptionDeclaration& option : options)
        for (const std::string& candidate : option.names)
            if (candidate == name)
                return &option;
    return nullptr;
}

// Leaves `out` alone on failure. The bounds are 32-bit, so a value that passes them fits the cast
// below.
bool parseWhole(const std::string& text, uint32_t low, uint32_t high, uint32_t& out)
{
    // strtoull skips leading blanks and accepts a sign, turning "-1" into a huge number; asking
    // for a digit first refuses both, and the empty text.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    // strtoull reports overflow through errno but does not reset it on success, so an old error
    // would otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = uint32_t(value);
    return true;
}

// Words of a text, wrapped to `width` columns, each line after the first indented by `indent`.
std::string wrap(const std::string& text, size_t first, size_t indent, size_t width)
{
    std::string out;
    // `first` is the column the caller has already written up to, so the first line may hold less
    // than a full width. Columns are counted in bytes.
    size_t column = first;
    size_t start = 0;
    bool lineEmpty = true;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty())
            continue;
        // With a width of 79, a word of 10 letters still fits after column 68 (68 + 1 + 10 = 79)
        // and wraps after column 69. A word wider than the line is kept whole: on an empty line it
        // is written without a break, which also avoids a blank line before it.
        if (!lineEmpty && column + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineEmpty = false;
    }
    return out;
}

std::string optionHelp(const OptionDeclaration& option)
{
    return option.repeatable ? option.help + " (repeatable)" : option.help;
}

// Text for groff: backslashes written as \e, every hyphen as \- (option names are typed as
// they are shown), and a line never starting with a control character.
std::string manEscape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // Only the start of the text is looked at, so the text is expected to be a single line. The \&
    // is a zero-width character that keeps groff from reading a leading dot or apostrophe as a
    // request.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out = "\\&" + out;
    return out;
}

// Makes the name usable as part of a shell function name: "a-b" becomes "a_b". Names that differ
// only in punctuation, such as "a-b" and "a.b", end up the same.
std::string shellName(const std::string& tool)
{
    std::string out = tool;
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return out;
}

// The first word tells the script what to complete, and any words after it are the candidates:
// side() gives "word 128 256 512 1024". An empty result means the option takes nothing, and
// completionData then writes no case for it.
std::string completionKind(const Argument& argument)
{
    switch (argument.kind) {
    case ArgumentKind::none:
        return "";
    case ArgumentKind::text:
        return "text";
    case ArgumentKind::folder:
        return "folder";
    case ArgumentKind::modelFile:
        return "model";
    case ArgumentKind::pictureFile:
        return "picture";
    case ArgumentKind::extensionList:
        return "extensions";
    case ArgumentKind::word:
    case ArgumentKind::size: {
        std::string out = "word";
        for (const std::string& word : argument.words)
            out += " " + word;
        return out;
    }
    }
    return "text";
}

} // namespace

// Lives on the heap behind a pointer because the CLI11 app and the checks keep references to
// members in here, which must not move.
struct CommandLine::State {
    CLI::App app;
    ToolDeclaration tool;
    std::vector<OptionDeclaration> standard;   // --help and --version, listed last
    std::vector<std::function<bool(std::string&)>> checks;
    // A deque, since adding at its end leaves references to earlier elements valid; a vector would
    // move the strings that CLI11 and the checks are bound to.
    std::deque<std::string> raw;   // what number options are given, checked after parsing
    std::string printDeclaration;

    State(const std::string& summary, const std::string& name) : app(summary, name) {}

    // Records only the description. The caller must also register the same names with `app`, or
    // the option would be listed in the help and then refused by parse.
    void declare(const std::string& names, const Argument& argument, const std::string& help, bool repeatable)
    {
        tool.options.push_back({splitNames(names), argument, help, repeatable});
    }
};

CommandLine::CommandLine(std::string name, std::string summary, std::vector<std::string> synopsis)
    : state_(std::make_unique<State>(summary, name))
{
    state_->tool.name = name;
    state_->tool.summary = summary;
    state_->tool.synopsis = std::move(synopsis);
    CLI::App& app = state_->app;
    // A later value wins, as in most Unix tools; repeatable options take them all.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // --help=1 and --version=x are refused as every other flag given a value is.
    app.set_help_flag("-h,--help", "Show this help and exit")->disable_flag_override();
    app.set_version_flag("--version", name + " " + TRELVIK_VERSION, "Show the version and exit")
        ->disable_flag_override();
    // CLI11 knows these two already; the entries here are what help, the man page and completion
    // show, because CLI11's own help text is not printed.
    state_->standard.push_back({{"-h", "--help"}, {}, "Show this help and exit", false});
    state_->standard.push_back({{"--version"}, {}, "Show the version and exit", false});
    // The build reads the declaration through this; it is not for people, so --help omits it.
    app.add_option("--print-declaration", state_->printDeclaration)->group("");
}

CommandLine::~CommandLine() = default;

void CommandLine::operands(std::vector<std::string>& target, const std::string& help)
{
    state_->tool.operands = help;
    // A name without dashes makes this a positional in CLI11. Taking all values overrides the
    // last-one-wins default set in the constructor, which would keep a single operand.
    state_->app.add_option("OPERAND", target)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void CommandLine::flag(const std::string& names, bool& target, const std::string& help)
{
    state_->declare(names, {}, help, false);
    state_->app.add_flag(names, target, help)->disable_flag_override();
}

// The argument only describes the value for help, completion and messages. The target receives the
// text unchecked, so the caller has to validate it. The metavar must not be empty: parse takes an
// empty one to mean a flag.
void CommandLine::option(const std::string& names, const Argument& argument, std::string& target,
                         const std::string& help)
{
    state_->declare(names, argument, help, false);
    state_->app.add_option(names, target, help);
}

void CommandLine::repeatable(const std::string& names, const Argument& argument, std::vector<std::string>& target,
                             const std::string& help)
{
    state_->declare(names, argument, help, true);
    // Without extra arguments each occurrence takes one value, so the word after that value is
    // still an operand and is not swallowed by the option.
    state_->app.add_option(names, target, help)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// The value is first kept as text and converted by a check once parsing is done, so the message
// can name the range and quote what was typed.
void CommandLine::number(const std::string& names, const Argument& argument, uint32_t& target, uint32_t low,
                         uint32_t high, const std::string& help)
{
    state_->declare(names, argument, help, false);
    std::string& raw = state_->raw.emplace_back();
    CLI::Option* option = state_->app.add_option(names, raw, help);
    const std::string name = longestName(state_->tool.options.back());
    state_->checks.push_back([&raw, &target, option, name, low, high](std::string& reason) {
        // An option that was not given leaves the target at the caller's default, which is not
        // held to the range.
        if (option->count() == 0 || parseWhole(raw, low, high, target))
            return true;
        reason = name + " wants " + std::to_string(low) + ".." + std::to_string(high) + ", not '" + raw + "'";
        return false;
    });
}

// The two flags are independent: --quiet does not set `noProgress`, so the caller has to look at
// both before showing a bar.
void CommandLine::quietAndProgress(bool& quiet, bool& noProgress)
{
    flag("-q,--quiet", quiet, "Only errors on standard error: no progress bar, notes or summary");
    flag("--no-progress", noProgress, "No progress bar on a terminal");
}

// On `run` the text is empty, on `exit` it is for standard output, and on `failed` it is the
// reason without the tool's name.
ParseOutcome CommandLine::parse(int argc, const char* const* argv, std::string& text)
{
    CLI::App& app = state_->app;
    // A copy that includes --help and --version, kept for the whole call because findOption
    // returns pointers into it.
    const std::vector<OptionDeclaration> options = declaration().options;
    text.clear();
    // CLI11 takes a word of three dashes for an operand; it is a mistyped option.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--")
            break;
        if (word.compare(0, 3, "---") == 0) {
            text = "unknown option '" + printable(word.substr(0, word.find('='))) + "'";
            return ParseOutcome::failed;
        }
        // "--seed=" gives an empty value; CLI11 would take the next word for it instead.
        if (word.size() > 3 && word.compare(0, 2, "--") == 0 && word.back() == '=' && word.find('=') == word.size() - 1) {
            const std::string name = word.substr(0, word.size() - 1);
            const OptionDeclaration* option = findOption(options, name);
            if (!option)
                text = "unknown option '" + printable(name) + "'";
            else if (option->argument.metavar.empty())
                text = name + " takes no value";
            else
                text = name + " needs " + option->argument.metavar;
            return ParseOutcome::failed;
        }
    }
    try {
        // CLI11 also reports help and version requests by throwing. Its exceptions derive from
        // ParseError, so that handler must stay last or it would catch them all.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        text = help();
        return ParseOutcome::exit;
    } catch (const CLI::CallForAllHelp&) {
        text = help();
        return ParseOutcome::exit;
    } catch (const CLI::CallForVersion& version) {
        text = std::string(version.what()) + "\n";
        return ParseOutcome::exit;
    } catch (const CLI::ExtrasError&) {
        // Operands take every word that is not an option, so what is left over is an option
        // nobody declared.
        for (const std::string& word : app.remaining()) {
            text = "unknown option '" + printable(word.substr(0, word.find('='))) + "'";
            break;
        }
        if (text.empty())
            text = "unexpected arguments";
        return ParseOutcome::failed;
    } catch (const CLI::ArgumentMismatch& error) {
        // CLI11 starts its reason with the option's name.
        const std::string what = error.what();
        // Cuts at the first colon or space. The name may come without its dashes, so it is looked
        // up as it is, then with two dashes and then with one.
        const std::string name = what.substr(0, what.find_first_of(": "));
        const OptionDeclaration* option = findOption(options, name);
        if (!option)
            option = findOption(options, "--" + name);
        if (!option)
            option = findOption(options, "-" + name);
        if (option && option->argument.metavar.empty())
            text = longestName(*option) + " takes no value";
        else if (option)
            text = longestName(*option) + " needs " + option->argument.metavar;
        else
            text = printable(what);
        return ParseOutcome::failed;
    } catch (const CLI::ParseError& error) {
        text = printable(error.what());
        return ParseOutcome::failed;
    }
    // Comes before the number checks, so the declaration can be printed whatever the number
    // options hold.
    if (!state_->printDeclaration.empty()) {
        if (state_->printDeclaration == "man")
            text = manOptions(declaration());
        else if (state_->printDeclaration == "bash")
            text = completionData(declaration());
        else {
            text = "--print-declaration wants man or bash";
            return ParseOutcome::failed;
        }
        return ParseOutcome::exit;
    }
    // Runs in order of declaration and stops at the first failure; numbers checked before it have
    // already been stored in their targets.
    for (const auto& check : state_->checks)
        if (!check(text))
            return ParseOutcome::failed;
    return ParseOutcome::run;
}

// Does not exit itself: -1 tells the caller to go on, and any other value is the status to return
// from main.
int CommandLine::parseOrExit(int argc, const char* const* argv)
{
    std::string text;
    switch (parse(argc, argv, text)) {
    case ParseOutcome::run:
        return -1;
    case ParseOutcome::exit:
        std::fputs(text.c_str(), stdout);
        // Output is buffered, so a failed write, as on a full disk, may show only at the flush; it
        // then gives status 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    case ParseOutcome::failed:
        break;
    }
    return usageError(state_->tool.name, text);
}

ToolDeclaration CommandLine::declaration() const
{
    // The standard options close the list.
    ToolDeclaration tool = state_->tool;
    tool.options.insert(tool.options.end(), state_->standard.begin(), state_->standard.end());
    return tool;
}

std::string CommandLine::help() const { return helpText(declaration()); }

int usageError(const std::string& tool, const std::string& reason)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", tool.c_str(), printable(reason).c_str(), tool.c_str());
    return exitUsage;
}

std::string helpText(const ToolDeclaration& tool)
{
    constexpr size_t width = 79, column = 26;
    std::string out;
    // Both prefixes are seven characters wide, so the tool's name lines up over all the synopsis
    // lines.
    for (size_t i = 0; i < tool.synopsis.size(); ++i)
        out += std::string(i == 0 ? "Usage: " : "   or: ") + tool.name + " " + tool.synopsis[i] + "\n";
    out += wrap(tool.summary, 0, 0, width) + "\n";
    if (!tool.operands.empty())
        out += "\n" + wrap(tool.operands, 0, 0, width) + "\n";
    out += "\nOptions:\n";
    for (const OptionDeclaration& option : tool.options) {
        // Long names line up whether or not a short one comes first, as in GNU tools.
        std::string names = option.names.front().size() == 2 ? "  " : "      ";
        for (size_t i = 0; i < option.names.size(); ++i)
            names += (i ? ", " : "") + option.names[i];
        if (!option.argument.metavar.empty())
            names += " " + option.argument.metavar;
        // At least two spaces must separate names and help. Names of up to 24 characters share the
        // line with their help; from 25 on, the help starts on the next line at column 26. "  -h,
        // --help" is 12 long and gets 14 spaces.
        if (names.size() + 2 > column)
            out += names + "\n" + std::string(column, ' ');
        else
            out += names + std::string(column - names.size(), ' ');
        out += wrap(optionHelp(option), column, column, width) + "\n";
    }
    return out;
}

std::string manOptions(const ToolDeclaration& tool)
{
    std::string out;
    for (const OptionDeclaration& option : tool.options) {
        out += ".TP\n";
        for (size_t i = 0; i < option.names.size(); ++i)
            out += (i ? ", \\fB" : "\\fB") + manEscape(option.names[i]) + "\\fR";
        if (!option.argument.metavar.empty())
            out += " \\fI" + manEscape(option.argument.metavar) + "\\fR";
        // The help starts a line of its own, which is where manEscape's guard against a leading
        // control character matters.
        out += "\n" + manEscape(optionHelp(option)) + "\n";
    }
    return out;
}

std::string completionData(const ToolDeclaration& tool)
{
    // _trelvik_declared_NAME with no argument sets _trelvik_words to every option; with an
    // option's name it sets _trelvik_argument to what that option takes (empty for a flag or
    // a word that is no option).
    std::string names;
    std::string cases;
    for (const OptionDeclaration& option : tool.options) {
        std::string pattern;
        for (const std::string& name : option.names) {
            // Names are joined twice: with spaces for the list of all options, and with " | " as
            // the pattern of one case, so every name of an option leads to the same answer.
            names += (names.empty() ? "" : " ") + name;
            pattern += (pattern.empty() ? "" : " | ") + name;
        }
        const std::string kind = completionKind(option.argument);
        if (!kind.empty())
            cases += "        " + pattern + ") _trelvik_argument='" + kind + "' ;;\n";
    }
    return "# " + tool.name + ", from its own option declaration.\n"
           "_trelvik_declared_" + shellName(tool.name) + "()\n{\n"
           "    _trelvik_argument=\n"
           "    if [[ $# -eq 0 ]]; then\n"
           "        _trelvik_words='" + names + "'\n"
           "        return\n"
           "    fi\n"
           "    case $1 in\n" + cases +
           "    esac\n}\n";
}
