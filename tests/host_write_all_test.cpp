// Outputs as the tool and Python write them: a converted file's pieces
// written whole, whatever short writes the system makes.
#include <gtest/gtest.h>

#include <climits>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "zorp/output_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(HostWriteAll, PiecesAreWrittenWholeThroughShortWritesAndManyCalls)
{
    // More pieces than one writev takes, through a pipe that takes less than
    // their whole at a time.
    Bytes data(3 * 1024 * 1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 4099);
    std::vector<std::span<const uint8_t>> pieces;
    for (size_t at = 0, n = 1; at < data.size(); at += n, n = n % 977 + 1)
        pieces.emplace_back(data.data() + at, std::min(n, data.size() - at));
    pieces.emplace_back();  // an empty piece is passed by
    ASSERT_GT(pieces.size(), size_t(IOV_MAX));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    Bytes received;
    std::thread reader([&] {
        uint8_t block[4096];
        for (ssize_t n; (n = read(ends[0], block, sizeof block)) > 0;)
            received.insert(received.end(), block, block + n);
    });
    EXPECT_TRUE(zorp::writeAll(ends[1], pieces));
    close(ends[1]);
    reader.join();
    close(ends[0]);
    EXPECT_EQ(received, data);
}

}  // namespace
