// The result-file text of a constant: the integer part, "." and n truncated digits; a value below
// 1 is written "0." (even for n = 0). Shared by the reference and peer programs so that their
// files compare byte for byte with the program's own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace reference {

// The constants by the program's numbering and their result files.
inline const char* constant_file(int constant) {
    switch (constant) {
    case 2: return "exp1.txt";
    case 3: return "zeta3.txt";
    case 4: return "gamma.txt";
    case 5: return "ln2.txt";
    default: return "pi.txt";
    }
}

// The text for floor(x * 10^n), given as its decimal string.
inline std::string constant_text(const std::string& scaled, unsigned long n) {
    std::string whole = "0", fraction = scaled;
    if (scaled.size() > n) {
        whole = scaled.substr(0, scaled.size() - n);
        fraction = scaled.substr(scaled.size() - n);
    } else {
        fraction.insert(0, n - scaled.size(), '0');
    }
    if (whole == "0") return "0." + fraction;
    return n == 0 ? whole : whole + "." + fraction;
}

inline bool write_all(std::FILE* file, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

// Writes the text into the constant's result file in the working directory, as the program does.
inline bool write_constant_file(int constant, const std::string& text) {
    std::FILE* file = std::fopen(constant_file(constant), "wb");
    if (file == nullptr) return false;
    const bool written = write_all(file, text);
    return std::fclose(file) == 0 && written;
}

// Parses "CONSTANT N" strictly; these helpers are run by scripts, so a bad argument is an error.
inline void parse_arguments(int argc, char** argv, int& constant, unsigned long& n) {
    char* end = nullptr;
    if (argc == 3) {
        constant = int(std::strtol(argv[1], &end, 10));
        if (*end == 0 && constant >= 1 && constant <= 5) {
            n = std::strtoul(argv[2], &end, 10);
            if (*end == 0 && argv[2][0] != '-') return;
        }
    }
    std::fprintf(stderr, "usage: %s CONSTANT DIGITS (1 pi, 2 e, 3 zeta(3), 4 gamma, 5 ln(2))\n",
                 argv[0]);
    std::exit(1);
}

}  // namespace reference
