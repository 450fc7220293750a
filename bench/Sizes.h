#pragma once

// The sizes a benchmark runs at, from its command line.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace orvan::bench {

// The positive numbers among the arguments from first on; 10 000, 100 000 and 1 000 000 when
// there is none. takeOption(i) claims argument i as an option and returns how many arguments
// it used (0: it is a size).
template <typename TakeOption>
std::vector<long> sizesFrom(int argc, char* argv[], int first, TakeOption takeOption)
{
    std::vector<long> sizes;
    for (int i = first; i < argc; ++i) {
        if (const int used = takeOption(i); used > 0)
            i += used - 1;
        else if (const long n = std::atol(argv[i]); n > 0)
            sizes.push_back(n);
    }
    if (sizes.empty())
        sizes = {10000, 100000, 1000000};
    return sizes;
}

inline std::vector<long> sizesFrom(int argc, char* argv[], int first = 1)
{
    return sizesFrom(argc, argv, first, [](int) { return 0; });
}

// The sizes, and the command-line program to measure: cli keeps the one it holds unless
// "--cli PROGRAM" names another.
inline std::vector<long> sizesFrom(int argc, char* argv[], std::string& cli)
{
    return sizesFrom(argc, argv, 1, [&](int i) {
        if (std::strcmp(argv[i], "--cli") != 0 || i + 1 >= argc)
            return 0;
        cli = argv[i + 1];
        return 2;
    });
}

} // namespace orvan::bench
