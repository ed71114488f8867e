/*
 * Small helpers for tests that watch another process: waiting for a condition, reading a text file
 * back, making bytes comparable as hex and naming temporary files per process.
 */
#pragma once
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Polls pred every few milliseconds until it holds or timeoutMs has passed.
template <typename Pred> bool WaitUntil(Pred pred, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check, so a condition that came true during the final sleep still counts and a
    // timeout of 0 tests once.
    return pred();
}

inline std::vector<std::string> ReadLines(const std::string &path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

inline std::string Hex(const std::string &bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, as a negative char would index before the digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string TempPath(const std::string &name)
{
    return "/tmp/lumetra_psensor_" + std::to_string(::getpid()) + "_" + name;
}
