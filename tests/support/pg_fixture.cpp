/*
 * Gives every test of a suite one shared PostgreSQL server and a database of its own. The server
 * is started once per suite, and only when server programs are installed. If it fails to start,
 * the failure is recorded and the pointer stays null, so each test's ASSERT_TRUE(g_server) fails
 * instead of crashing.
 */
#include "tests/support/pg_fixture.h"

#include <memory>

namespace {

std::unique_ptr<CPgTestServer> g_server;
// Numbers the databases so that names stay unique for the life of the process: prefix "scan" gives
// "scan1", then "scan2".
int g_databases = 0;

}  // namespace

void CPgTestFixture::SetUpTestSuite()
{
    if (CPgTestServer::ServerBinaries().isEmpty())
        return;
    g_server = std::make_unique<CPgTestServer>();
    QString error;
    if (!g_server->Start(&error)) {
        ADD_FAILURE() << error.toStdString();
        g_server.reset();
    }
}

void CPgTestFixture::TearDownTestSuite()
{
    g_server.reset();
}

void CPgTestFixture::CreateTestDatabase(const QString& prefix)
{
    // This skip returns only from this function, which is why the caller must check IsSkipped().
    if (CPgTestServer::ServerBinaries().isEmpty())
        GTEST_SKIP() << "no PostgreSQL server programs installed (scripts/install-deps installs them)";
    ASSERT_TRUE(g_server);
    m_database = prefix + QString::number(++g_databases);
    QString error;
    ASSERT_TRUE(g_server->CreateDatabase(m_database, &error)) << error.toStdString();
}

CPgTestServer* CPgTestFixture::Server()
{
    return g_server.get();
}
