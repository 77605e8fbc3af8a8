#pragma once
// quandrel-cli space: what fills a catalog, disk or folder of catalog files.

#include "model/item_list.h"

#include <QString>
#include <QStringList>

// Runs the command on the words after "space". Returns the exit status.
int RunSpaceCommand(const QStringList& args);

// The record that "catalog / disk / folder/sub/" names: the first catalog of that name, its first
// disk of that name, then folders by name. A text without " / " names a catalog. None when
// nothing matches; *label is the node's place written the same way.
POSITION FindNodeByPath(const CItemList& list, const QString& path, QString* label);

extern const char* const kSpaceUsage;
