#include "setup/setup.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "console/cp437.h"
#include "game/data_files.h"
#include "game/league_game.h"
#include "league/board.h"
#include "setup/number_entry.h"

namespace quandrix {
namespace {

constexpr size_t kPrizeLineLimit = 45;

// Input ended while a question was waiting for its answer.
struct InputEnded {};

// The length of the UTF-8 character at the start of text and its code point; nothing when
// the bytes there are not one.
std::optional<std::pair<size_t, char32_t>> NextUtf8(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 0;
    char32_t ch = 0;
    if (lead < 0x80) return std::pair<size_t, char32_t>{1, lead};
    // clang-format off
    if ((lead & 0xE0) == 0xC0) length = 2, ch = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0) length = 3, ch = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0) length = 4, ch = lead & 0x07;
    else return std::nullopt;
    // clang-format on
    if (text.size() < length) return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        ch = (ch << 6) | (next & 0x3F);
    }
    return std::pair<size_t, char32_t>{length, ch};
}

std::string CodePointName(char32_t ch) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(ch));
    return name;
}

class SetupProgram {
public:
    SetupProgram(SetupConsole& console, Clock& clock, const std::filesystem::path& dir,
                 FileSystem& files)
        : console_(console), clock_(clock), dir_(dir), files_(files) {}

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
                const std::unique_ptr<FileLock> lock = Lock();
                WriteVaultStats(dir_, VaultStats{}, files_);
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
        (void)ReadVaultConfig(dir_, files_);  // a missing or short file stops before the questions
        console_.WriteLine("Enter the complete PATH to your color bulletin.");
        const std::string color = AskLine("---> ");
        console_.WriteLine("Enter the complete PATH to you ascii bulletin.");
        const std::string ascii = AskLine("---> ");
        // Read again under the lock: a caller may have played (or cracked the vault) while
        // the sysop typed, and that stays.
        const std::unique_ptr<FileLock> lock = Lock();
        VaultConfig config = ReadVaultConfig(dir_, files_);
        config.colorBulletinPath = color;
        config.asciiBulletinPath = ascii;
        WriteVaultConfig(dir_, config, files_);
    }

    // A new game: the sysop's answers, then the files saved for it.
    void ResetCombination() {
        console_.ClearScreen();
        if (const auto board = OpenLeague(); board && !board->state().host) {
            // The round is the league host's: a member plays the vault the host sets.
            console_.WriteLine("This board is a member of the league \"" + board->state().name +
                               "\" hosted by " + board->state().hostAddress + ".");
            console_.WriteLine("The league's host resets the combination; the reset is refused.");
            console_.WriteLine("(The bulletin paths and the statistics stay this board's own.)");
            (void)AskLine("Press Enter to go back to the menu.");
            return;
        }
        VaultConfig config = AskNewGame();
        WriteLines({"", "", "Saving file......", "", ""});
        SaveNewGame(config);
        if (!leagueNote_.empty()) {
            console_.WriteLine(leagueNote_);
            leagueNote_.clear();
            (void)AskLine("Press Enter to go back to the menu.");
        }
    }

    // The dialogue's questions in the order the sysop answers them: the combination, the
    // high number, the prize and the two limits; no winner yet.
    VaultConfig AskNewGame() {
        // Only the bulletin paths survive from the old configuration.
        const VaultConfig old = ReadVaultConfig(dir_, files_);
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
                AskIntegerFrom("SYSOP enter digit #" + std::to_string(i + 1) + "--->", 1,
                               "Each number of the combination must be 1 or more.");
        }

        WriteLines({"Now you must enter the upppermost range of the combination. This will",
                    "help your users limit their guess to a certain range of numbers. Let's",
                    "say your highest number is 1000000, you may want to limit the guessing",
                    "to 2000000 -- that is, your users can guess numbers between 1 and",
                    "2000000. Don't enter a high number greater than 999999999."});
        // No number of the combination may lie above the high number: callers could never
        // enter it.
        const int32_t highest =
            *std::max_element(config.combination.begin(), config.combination.end());
        config.highNumber =
            AskIntegerFrom("SYSOP enter your 'high' number--->", highest,
                           "The high number must be at least " + std::to_string(highest) +
                               ", the highest number of the combination.");

        config.prizeLines = AskPrize();
        config.lastPlayer = "SysOp";
        const LocalTime now = clock_.Now();
        config.resetDate = DateText(now);

        WriteLines({"Now enter how many attempts each player has at the combination",
                    "each time he enters the door."});
        config.attemptsPerVisit =
            AskIntegerFrom("--->", 1, "Each player must have at least 1 attempt.");
        console_.WriteLine("Now enter how many times per day a user can enter the door.");
        config.visitsPerDay =
            AskIntegerFrom("--->", 1, "A user must be able to enter the door at least once a day.");

        config.crackedFlag = " ";
        config.winnerName = " ";
        config.crackedDate = " ";
        return config;
    }

    // A fresh log, maintenance date and visitor list, then the configuration. Saved under
    // the lock the nodes take, so that no visit saves in the middle of the reset; the
    // bulletin paths are those on disk now.
    void SaveNewGame(VaultConfig& config) {
        const std::unique_ptr<FileLock> lock = Lock();
        const VaultConfig current = ReadVaultConfig(dir_, files_);
        config.colorBulletinPath = current.colorBulletinPath;
        config.asciiBulletinPath = current.asciiBulletinPath;
        // The date and time of the reset are those of the moment the files are saved.
        const LocalTime saved = clock_.Now();
        const std::string today = DateText(saved);
        StartFreshLog(dir_, today, TimeText(saved), files_);
        written_.push_back(std::string(kLogName));
        WriteMaintenanceDate(dir_, today, files_);
        written_.push_back(std::string(kMaintenanceName));
        WriteVisitorList(dir_, PlaceholderVisitorList(today), files_);
        written_.push_back(std::string(kVisitorsName));
        WriteVaultConfig(dir_, config, files_);
        written_.clear();
        StartLeagueRound(config);
    }

    // The league of the game directory, when it is in one.
    std::optional<league::Board> OpenLeague() {
        if (!std::filesystem::exists(dir_ / league::kStateName)) return std::nullopt;
        if (!signer_) signer_ = std::make_unique<league::SodiumSigner>();
        return league::Board::Open(dir_, files_, *signer_, clock_);
    }

    // On the league's host the reset starts a new round for every board (under the lock
    // the reset holds).
    void StartLeagueRound(const VaultConfig& config) {
        auto board = OpenLeague();
        if (!board || !board->state().host) return;
        league::RoundTerms terms;
        terms.combination = config.combination;
        terms.highNumber = config.highNumber;
        for (int i = 0; i < kPrizeLines; ++i) terms.prizeLines[i] = config.prizeLines[i];
        terms.attemptsPerVisit = config.attemptsPerVisit;
        terms.visitsPerDay = config.visitsPerDay;
        terms.date = config.resetDate;
        const league::Effects e =
            league::StartRound(board->state(), terms, LeagueTotals(ReadVaultStats(dir_, files_)));
        try {
            // The round's files and the state that counts the round are saved together.
            board->Send(e.send);
            board->Save();  // a league of no members yet sends nothing, but counts the round
        } catch (const Error& error) {
            leagueNote_ =
                "The reset is saved on this board, but the league's new round could "
                "not be sent (" +
                std::string(error.what()) + "): reset again to send it.";
            return;
        }
        leagueNote_ = "League \"" + board->state().name + "\": round " +
                      std::to_string(board->state().round) + " goes to " +
                      std::to_string(board->state().members.size()) + " member boards.";
    }

    // Seven prize lines; a line over the limit (in characters) starts the whole entry
    // again, a character callers cannot be shown asks for that line again.
    std::array<std::string, kPrizeLines> AskPrize() {
        for (;;) {
            WriteLines({"It's now time to enter your prize -- you'll have seven lines that",
                        "you can enter, each line is limited to 45 characters. Just hit",
                        "enter on any unused lines.",
                        "   ---------1---------2---------3---------4-----"});
            std::array<std::string, kPrizeLines> prize;
            bool fits = true;
            for (int i = 0; i < kPrizeLines && fits; ++i) {
                std::optional<std::string> text;
                while (!(text = AskText(" " + std::to_string(i + 1) + ":"))) {
                }
                prize[i] = *text;
                fits = prize[i].size() <= kPrizeLineLimit;
            }
            if (fits) return prize;
        }
    }

    // The lock the nodes take for their saves. A node holds it for a moment; one that
    // holds it for kLockWaitLimit is stuck, and the step stops in words.
    std::unique_ptr<FileLock> Lock() {
        return LockWithinLimit(files_, clock_, dir_ / kLockName, "setup");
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
    // the PC character set the door sends, character by character, so that accented
    // letters arrive as typed and count as one character each. A character the PC set
    // does not have is named to the sysop, and nothing is returned: the line is asked
    // again. Bytes that are not UTF-8 are kept as typed (a terminal sending PC bytes).
    std::optional<std::string> AskText(const std::string& prompt) {
        const std::string line = AskLine(prompt);
        if (!console_.TypesUtf8()) return line;
        std::string pc;
        for (size_t i = 0; i < line.size();) {
            const std::optional<std::pair<size_t, char32_t>> next =
                NextUtf8(std::string_view(line).substr(i));
            if (!next) {
                pc += line[i++];
                continue;
            }
            const std::string_view typed = std::string_view(line).substr(i, next->first);
            std::optional<std::string> converted = Utf8ToCp437(typed);
            if (!converted) {
                console_.WriteLine("The character " + std::string(typed) + " (" +
                                   CodePointName(next->second) +
                                   ") cannot be shown to callers: enter the line again.");
                return std::nullopt;
            }
            pc += *converted;
            i += next->first;
        }
        return pc;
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

    // AskInteger until the number is at least lowest; a smaller one gets the rule, then the
    // question again. A vault saved with a number nobody may enter, or with no attempt or
    // visit, could never be opened.
    int32_t AskIntegerFrom(const std::string& prompt, int32_t lowest, const std::string& rule) {
        for (;;) {
            const int32_t value = AskInteger(prompt);
            if (value >= lowest) return value;
            console_.WriteLine(rule);
        }
    }

    SetupConsole& console_;
    Clock& clock_;
    std::filesystem::path dir_;
    FileSystem& files_;
    std::vector<std::string> written_;
    std::unique_ptr<league::SodiumSigner> signer_;
    std::string leagueNote_;
};

}  // namespace

int RunSetup(SetupConsole& console, Clock& clock, const std::filesystem::path& dir,
             FileSystem& files) {
    SetupProgram program(console, clock, dir, files);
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
