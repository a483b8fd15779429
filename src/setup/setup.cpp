#include "setup/setup.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "drivers/cp437.h"
#include "drivers/errors.h"
#include "game/data_files.h"
#include "setup/number_entry.h"

namespace quandrix {
namespace {

constexpr size_t kPrizeLineLimit = 45;

// Input ended while a question was waiting for its answer.
struct InputEnded {};

class SetupProgram {
public:
    SetupProgram(LineConsole& console, Clock& clock, const std::filesystem::path& dir)
        : console_(console), clock_(clock), dir_(dir) {}

    // The files the current dialogue has written so far, for the report of a failure.
    const std::vector<std::string>& Written() const { return written_; }

    // Returns when the sysop chooses QUIT.
    void Run() {
        for (;;) {
            console_.ClearScreen();
            for (const char* line :
                 {"Select one of the following:", "", "", "1.]  Reset the combination. (SYSOP.CFG)",
                  "2.]  Set PATHS for bulletins.", "3.]  Reset door statistics. (STATS.DAT)",
                  "4.]  QUIT.", ""}) {
                console_.WriteLine(line);
            }
            const double choice = AskNumber("(1-4)--->");
            if (choice == 1) {
                ResetCombination();
            } else if (choice == 3) {
                WriteVaultStats(dir_, VaultStats{});
            } else if (choice == 4) {
                return;
            } else {
                SetBulletinPaths();
            }
        }
    }

private:
    void SetBulletinPaths() {
        console_.ClearScreen();
        VaultConfig config = ReadVaultConfig(dir_);
        console_.WriteLine("Enter the complete PATH to your color bulletin.");
        config.colorBulletinPath = AskLine("---> ");
        console_.WriteLine("Enter the complete PATH to you ascii bulletin.");
        config.asciiBulletinPath = AskLine("---> ");
        WriteVaultConfig(dir_, config);
    }

    void ResetCombination() {
        console_.ClearScreen();
        // Only the bulletin paths survive from the old configuration.
        const VaultConfig old = ReadVaultConfig(dir_);
        VaultConfig config;
        config.colorBulletinPath = old.colorBulletinPath;
        config.asciiBulletinPath = old.asciiBulletinPath;

        WriteLines({"Resetting the Combination and Prize!", "",
                    "Do not enter numbers higher than 999,999,999! Do not use",
                    "comma's when entering any of your number!"});
        static constexpr std::array<const char*, 4> kOrdinals = {"first", "second", "third",
                                                                 "fourth"};
        for (int i = 0; i < 4; ++i) {
            console_.WriteLine(std::string("The ") + kOrdinals[i] +
                               " digit of the combination.....");
            config.combination[i] =
                AskInteger("SYSOP enter digit #" + std::to_string(i + 1) + "--->");
        }

        WriteLines({"Now you must enter the upppermost range of the combination. This will",
                    "help your users limit their guess to a certain range of numbers. Let's",
                    "say your highest number is 1000000, you may want to limit the guessing",
                    "to 2000000 -- that is, your users can guess numbers between 1 and",
                    "2000000. Don't enter a high number greater than 999999999."});
        config.highNumber = AskInteger("SYSOP enter your 'high' number--->");

        config.prizeLines = AskPrize();
        config.lastPlayer = "SysOp";
        const LocalTime now = clock_.Now();
        config.resetDate = DateText(now);

        WriteLines({"Now enter how many attempts each player has at the combination",
                    "each time he enters the door."});
        config.attemptsPerVisit = AskInteger("--->");
        console_.WriteLine("Now enter how many times per day a user can enter the door.");
        config.visitsPerDay = AskInteger("--->");

        config.crackedFlag = " ";
        config.winnerName = " ";
        config.crackedDate = " ";

        WriteLines({"", "", "Saving file......", "", ""});
        // The date and time of the reset are those of the moment the files are saved.
        const LocalTime saved = clock_.Now();
        const std::string today = DateText(saved);
        StartFreshLog(dir_, today, TimeText(saved));
        written_.push_back(std::string(kLogName));
        WriteMaintenanceDate(dir_, today);
        written_.push_back(std::string(kMaintenanceName));
        WriteVisitorList(dir_, PlaceholderVisitorList(today));
        written_.push_back(std::string(kVisitorsName));
        WriteVaultConfig(dir_, config);
        written_.clear();
    }

    // Seven prize lines; a line over the limit starts the whole entry again.
    std::array<std::string, kPrizeLines> AskPrize() {
        for (;;) {
            WriteLines({"It's now time to enter your prize -- you'll have seven lines that",
                        "you can enter, each line is limited to 45 characters. Just hit",
                        "enter on any unused lines.",
                        "   ---------1---------2---------3---------4-----"});
            std::array<std::string, kPrizeLines> prize;
            bool fits = true;
            for (int i = 0; i < kPrizeLines && fits; ++i) {
                prize[i] = AskText(" " + std::to_string(i + 1) + ":");
                fits = prize[i].size() <= kPrizeLineLimit;
            }
            if (fits) return prize;
        }
    }

    void WriteLines(std::initializer_list<const char*> lines) {
        for (const char* line : lines) console_.WriteLine(line);
    }

    std::string AskLine(const std::string& prompt) {
        console_.Write(prompt);
        std::optional<std::string> line = console_.ReadLine();
        if (!line) throw InputEnded{};
        return *line;
    }

    // A line of text for the callers' screens: typed on a UTF-8 terminal, it is stored in
    // the PC character set the door sends, so that accented letters arrive as typed and
    // count as one character each.
    std::string AskText(const std::string& prompt) {
        std::string line = AskLine(prompt);
        if (console_.TypesUtf8()) {
            if (std::optional<std::string> pc = Utf8ToCp437(line)) return *pc;
        }
        return line;
    }

    // Asks until the answer holds exactly one number; numeric questions other than the
    // menu's get "? " after the prompt.
    template <typename Parse>
    auto AskUntilValid(const std::string& prompt, Parse parse) {
        for (;;) {
            if (auto value = parse(AskLine(prompt))) return *value;
            console_.WriteLine("Redo from start");
        }
    }

    double AskNumber(const std::string& prompt) { return AskUntilValid(prompt, ParseNumberEntry); }
    int32_t AskInteger(const std::string& prompt) {
        return AskUntilValid(prompt + "? ", ParseIntegerEntry);
    }

    LineConsole& console_;
    Clock& clock_;
    std::filesystem::path dir_;
    std::vector<std::string> written_;
};

}  // namespace

int RunSetup(LineConsole& console, Clock& clock, const std::filesystem::path& dir) {
    SetupProgram program(console, clock, dir);
    std::string problem;
    try {
        program.Run();
        return 0;
    } catch (const InputEnded&) {
        problem = "input ended before the question was answered.";
    } catch (const Error& e) {
        problem = e.what();
    }
    console.WriteLine("");
    console.WriteLine("Setup stopped: " + problem);
    if (program.Written().empty()) {
        console.WriteLine("Nothing was changed by the step that stopped.");
    } else {
        std::string files;
        for (const std::string& name : program.Written()) {
            files += (files.empty() ? "" : ", ") + name;
        }
        console.WriteLine("Already written anew before it stopped: " + files + ".");
    }
    return 1;
}

}  // namespace quandrix
