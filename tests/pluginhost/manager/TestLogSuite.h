/* A suite that the tests add to the manager so that test plug-ins can say what they were asked. */
#ifndef KALVENOR_TEST_LOG_SUITE_H
#define KALVENOR_TEST_LOG_SUITE_H

#define TEST_LOG_SUITE "Test Log Suite"
#define TEST_LOG_SUITE_VERSION 1
#define TEST_PROVIDED_SUITE "Test Provided Suite"

typedef struct TestLogSuite {
    void (*Record)(const char* plugin, const char* event);
} TestLogSuite;

#endif
