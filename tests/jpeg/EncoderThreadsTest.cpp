// Encoders on several threads at once share only read-only tables.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/jpeg/EncodeSupport.h"

using namespace kvtest;

// Encodes four different images one after another, then again on four threads at once, and expects
// identical bytes. The sequential results are taken first as the reference. Each thread writes
// just its own slot of the presized results, so no lock is needed, and the joins come before any
// slot is read.
TEST(EncoderThreads, ParallelEncodersMatchSequentialOutput)
{
    struct Job {
        Image image;
        int32_t format;
        PVJPEGEncodeOptions options;
    };
    std::vector<Job> jobs = {
        {MakeTestImage(96, 64, 3, 1), PVJPEGFormatRGB, Options(6)},
        {MakeTestImage(96, 64, 3, 2), PVJPEGFormatRGB, Options(8, 3)},
        {MakeTestImage(96, 64, 1, 3), PVJPEGFormatGray, Options(10, 2)},
        {MakeTestImage(96, 64, 4, 4), PVJPEGFormatCMYK, Options(4, 0, 2)},
    };
    std::vector<std::vector<uint8_t>> expected;
    for (const Job& job : jobs)
        expected.push_back(Encode(job.image, job.format, job.options).bytes);
    std::vector<std::vector<uint8_t>> results(jobs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < jobs.size(); ++i)
        threads.emplace_back([&, i] {
            // Each round overwrites the slot, so the bytes compared are those of the fifth.
            for (int round = 0; round < 5; ++round)
                results[i] = Encode(jobs[i].image, jobs[i].format, jobs[i].options).bytes;
        });
    for (auto& thread : threads)
        thread.join();
    for (size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(results[i], expected[i]) << "job " << i;
}
