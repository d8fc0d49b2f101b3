/*
 * Sends about 3 MiB of pseudo-random bytes through copy_all, once into a file and once into a
 * pipe, and compares the result with the original. The fixture writes the source file, and each
 * test opens its own Descriptor on it.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using quor::platform::copy_all;
using quor::platform::Descriptor;

namespace {

class CopyAllTest : public ::testing::Test {
protected:
    CopyAllTest() {
        m_dir = fs::temp_directory_path() / ("quor-copy-all-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        // The fixed seed gives the same bytes on each run, so a failure can be repeated.
        std::mt19937 random(7);
        // The 17 extra bytes, 3145745 in all, make the last block a partial one.
        m_bytes.resize(3 * 1024 * 1024 + 17);
        for (char& c : m_bytes) c = static_cast<char>(random());
        std::ofstream(m_dir / "source", std::ios::binary) << m_bytes;
    }
    ~CopyAllTest() override { fs::remove_all(m_dir); }

    Descriptor source() const { return Descriptor(::open((m_dir / "source").c_str(), O_RDONLY | O_CLOEXEC)); }

    fs::path m_dir;
    std::string m_bytes;
};

TEST_F(CopyAllTest, CopiesEveryByteToAFile) {
    Descriptor from = source();
    Descriptor to(::open((m_dir / "copy").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    copy_all(from.get(), to.get());
    to.close();
    std::ifstream in(m_dir / "copy", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), m_bytes);
}

TEST_F(CopyAllTest, CopiesThroughUserSpaceWhereTheKernelCannot) {
    // The kernel copies only between files; a pipe takes the other way.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Descriptor reader(ends[0]);
    std::string received;
    // The pipe has to be emptied while copy_all writes: it holds far less than the source, so
    // without a reader the copy would block for good.
    std::thread drain([&received, fd = reader.get()] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    });
    {
        // The inner scope closes the write end. Otherwise read() would not return 0 and the join
        // below would wait forever.
        Descriptor writer(ends[1]);
        Descriptor from = source();
        copy_all(from.get(), writer.get());
    }
    drain.join();
    // Reading the string without a lock is fine here because the thread that filled it has been
    // joined.
    EXPECT_EQ(received, m_bytes);
}

}  // namespace
