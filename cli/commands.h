#pragma once
// The catalog commands of quandrel-cli. Each takes the words after its name and returns the
// exit status (see cli_support.h).

#include <QStringList>

int RunScanCommand(const QStringList& args);
int RunMergeCommand(const QStringList& args);
int RunExportCommand(const QStringList& args);
int RunListCommand(const QStringList& args);

extern const char* const kScanUsage;
extern const char* const kMergeUsage;
extern const char* const kExportUsage;
extern const char* const kListUsage;
