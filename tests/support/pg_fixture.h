#pragma once
// A test fixture over a real PostgreSQL server: one server for the whole suite (starting one takes
// seconds), and a database of its own for each test.

#include "tests/support/pg_server.h"

#include <QString>

#include <gtest/gtest.h>

class CPgTestFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    // Skips the test when no server programs are installed; otherwise creates the test's database,
    // named `prefix` and a number. The caller stops when IsSkipped() or HasFatalFailure().
    void CreateTestDatabase(const QString& prefix);

    static CPgTestServer* Server();
    QString Conn(const QString& user = QString()) const { return Server()->Conninfo(m_database, user); }

    QString m_database;
};
