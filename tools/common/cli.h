// The command lines of the batch tools. Each tool declares its options once, through
// CommandLine, and that one declaration is what CLI11 parses, what --help prints, and what the
// build turns into the manual pages' OPTIONS and the bash completion (through the hidden
// --print-declaration=man|bash). Adding an option is one call in the tool's declaration.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr int exitUsage = 2;

// What an option's argument is, so completion can offer the right things.
enum class ArgumentKind {
    none,            // a flag
    text,            // anything; nothing to offer
    folder,
    modelFile,       // a file a reader takes
    pictureFile,     // a PNG to write
    extensionList,   // ogf,object,...
    word,            // one of `words`
    size,            // pixels; `words` are the usual sizes, offered but not the only ones
};

struct Argument {
    std::string metavar;   // empty for a flag
    ArgumentKind kind = ArgumentKind::none;
    std::vector<std::string> words;   // every value of a `word` argument, the usual ones of a `size`
};

// The arguments the tools' options take, so the same thing has the same name everywhere.
namespace argument {
Argument count();        // N: a whole number
Argument number();       // NUMBER: any finite number
Argument side();         // SIZE: pixels
Argument size();         // WxH: width and height in pixels
Argument angles();       // X,Y,Z: degrees
Argument point();        // X,Y,Z: a position
Argument folder();       // DIR
Argument picture();      // FILE: a PNG written
Argument extensions();   // LIST: extensions, comma-separated
Argument oneOf(const std::string& metavar, std::vector<std::string> words);
} // namespace argument

struct OptionDeclaration {
    std::vector<std::string> names;   // the short name first: {"-j", "--jobs"}
    Argument argument;
    std::string help;
    bool repeatable = false;
};

struct ToolDeclaration {
    std::string name;                    // trelvik-info
    std::string summary;                 // what it does, one line
    std::vector<std::string> synopsis;   // usage lines, each after the program's name
    std::string operands;                // what the operands are, a sentence or two
    std::vector<OptionDeclaration> options;
};

enum class ParseOutcome { run, exit, failed };

class CommandLine {
public:
    CommandLine(std::string name, std::string summary, std::vector<std::string> synopsis);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // The operands, in order, whatever options stand between them.
    void operands(std::vector<std::string>& target, const std::string& help);
    // `names` as CLI11 takes them: "-j,--jobs" or "--json".
    void flag(const std::string& names, bool& target, const std::string& help);
    void option(const std::string& names, const Argument& argument, std::string& target, const std::string& help);
    void repeatable(const std::string& names, const Argument& argument, std::vector<std::string>& target,
                    const std::string& help);
    // A whole number in low..high, checked after parsing with the tool's wording.
    void number(const std::string& names, const Argument& argument, uint32_t& target, uint32_t low, uint32_t high,
                const std::string& help);
    // -q/--quiet and --no-progress, the same in every tool.
    void quietAndProgress(bool& quiet, bool& noProgress);

    // Parses argv. `run`: go on. `exit`: --help or --version was printed, exit 0. `failed`:
    // `reason` says why in one line (the caller reports it with usageError).
    ParseOutcome parse(int argc, const char* const* argv, std::string& reason);
    // parse, reporting itself: -1 to go on, otherwise the exit code.
    int parseOrExit(int argc, const char* const* argv);

    ToolDeclaration declaration() const;
    std::string help() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// "NAME: reason" and "Try 'NAME --help'." on stderr; returns exitUsage.
int usageError(const std::string& tool, const std::string& reason);

// The --help text, the manual page's OPTIONS (groff) and the bash completion data of a tool.
std::string helpText(const ToolDeclaration& tool);
std::string manOptions(const ToolDeclaration& tool);
std::string completionData(const ToolDeclaration& tool);
