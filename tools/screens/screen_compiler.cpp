// screen_compiler: makes the game's screen files from their readable sources, and shows a
// screen file the way the sysop's console shows it, for looking at the art.
//
//   screen_compiler -o DIR SOURCE...   writes DIR/<name>.dat for each <name>.txt; a file
//                                      that is already up to date is left untouched
//   screen_compiler --show FILE        the screen in colour, on a UTF-8 terminal
//   screen_compiler --plain FILE       the screen as text, with row numbers and a ruler
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "console/cp437.h"
#include "console/sysop_console.h"
#include "drivers/files.h"
#include "drivers/system_clock.h"
#include "dropfiles/text_lines.h"
#include "screen_encoder.h"

namespace {

namespace fs = std::filesystem;
using quandrix::screens::CompileScreen;

constexpr int kShownRows = 23;
// PC colour numbers as ANSI colour numbers (the mapping is its own inverse).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int Usage() {
    std::fputs(
        "usage: screen_compiler -o DIR SOURCE...\n"
        "       screen_compiler --show FILE | --plain FILE\n",
        stderr);
    return 2;
}

int Compile(const fs::path& outDir, const std::vector<fs::path>& sources) {
    for (const fs::path& source : sources) {
        const fs::path target = outDir / source.stem().replace_extension(".dat");
        std::string bytes;
        try {
            bytes = CompileScreen(quandrix::ReadWholeFile(source));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", source.string().c_str(), e.what());
            return 1;
        }
        std::error_code ignored;
        if (fs::exists(target, ignored) && quandrix::ReadWholeFile(target) == bytes) continue;
        quandrix::ReplaceFileAtomically(target, bytes);
        std::printf("wrote %s\n", target.string().c_str());
    }
    return 0;
}

// The screen file as ShowFile sends a picture: its lines joined without their breaks.
void Render(const fs::path& file, quandrix::SysopConsole& console) {
    std::string joined;
    for (const std::string& line : quandrix::SplitTextLines(quandrix::ReadWholeFile(file)).lines) {
        joined += line;
    }
    console.Write(joined);
}

std::string CellText(const quandrix::ScreenCell& cell) {
    std::string text;
    quandrix::AppendUtf8(text, quandrix::Cp437ToUnicode(cell.ch));
    return text;
}

void ShowInColour(const quandrix::ScreenModel& screen) {
    for (int row = 0; row < kShownRows; ++row) {
        std::string out;
        int last = -1;
        for (int col = 0; col < screen.Cols(); ++col) {
            const quandrix::ScreenCell& cell = screen.Cell(row, col);
            if (cell.attribute != last) {
                last = cell.attribute;
                out += "\x1b[0;" + std::string(last & 0x08 ? "1;" : "") +
                       (last & 0x80 ? "5;" : "") + "3" + std::to_string(kPcToAnsi[last & 7]) +
                       ";4" + std::to_string(kPcToAnsi[(last >> 4) & 7]) + "m";
            }
            out += CellText(cell);
        }
        std::printf("%s\x1b[0m\n", out.c_str());
    }
}

void ShowPlain(const quandrix::ScreenModel& screen) {
    // Column numbers: the tens above the units.
    std::string tens = "   ", units = "   ";
    for (int col = 1; col <= screen.Cols(); ++col) {
        tens += col % 10 == 0 ? static_cast<char>('0' + col / 10) : ' ';
        units += static_cast<char>('0' + col % 10);
    }
    std::printf("%s\n%s\n", tens.c_str(), units.c_str());
    for (int row = 0; row < kShownRows; ++row) {
        std::string out;
        for (int col = 0; col < screen.Cols(); ++col) out += CellText(screen.Cell(row, col));
        std::printf("%02d|%s|\n", row + 1, out.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 2 && args[0] == "-o") {
            return Compile(args[1], std::vector<fs::path>(args.begin() + 2, args.end()));
        }
        if (args.size() == 2 && (args[0] == "--show" || args[0] == "--plain")) {
            quandrix::SystemClock clock;
            quandrix::SysopConsole console(nullptr, clock);
            Render(args[1], console);
            if (args[0] == "--show") {
                ShowInColour(console.Screen());
            } else {
                ShowPlain(console.Screen());
            }
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screen_compiler: %s\n", e.what());
        return 1;
    }
    return Usage();
}
