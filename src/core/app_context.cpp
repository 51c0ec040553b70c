#include "core/app_context.h"

#include "core/cloud/cloud_address.h"
#include "core/store/data_folder.h"
#include "core/store/store_changes.h"
#include "core/store/vault.h"
#include "core/support/log_sink.h"

#include <QDir>

using namespace Qt::StringLiterals;

AppContext::Settings AppContext::settingsFromEnvironment() {
    Settings settings;
    settings.dataFolder = qEnvironmentVariable("TORVANE_HOME");
    settings.cloudAddress = qEnvironmentVariable("TORVANE_CLOUD_URL");
    settings.cloudAddressFromEnvironment = !settings.cloudAddress.isEmpty();
    return settings;
}

AppContext::AppContext(const Settings& settings)
    : dataFolder_(DataFolder::choose(settings.dataFolder)),
      cloudAddressFromEnvironment_(settings.cloudAddressFromEnvironment),
      log_(std::make_shared<LogSink>()), storeChanges_(std::make_unique<StoreChanges>()),
      vault_(std::make_unique<Vault>()) {
    QString address = settings.cloudAddress;
    if (address.isEmpty())
        address = CloudAddress::saved(dataFolder_);
    cloudAddress_ = CloudAddress::withoutTrailingSlash(address.isEmpty() ? kCloudAddress : address);
}

AppContext::~AppContext() = default;

QString AppContext::cloudAddress() const {
    QMutexLocker lock(&cloudAddressLock_);
    return cloudAddress_;
}

void AppContext::setCloudAddress(const QString& address) {
    const QString trimmed = CloudAddress::withoutTrailingSlash(address);
    QMutexLocker lock(&cloudAddressLock_);
    cloudAddress_ = trimmed;
}

QString AppContext::dataFolder() const {
    DataFolder::make(dataFolder_);
    return dataFolder_;
}

QString AppContext::dataFile(const QString& name) const {
    return QDir(dataFolder()).filePath(name);
}

QString AppContext::databasePath() const {
    return dataFile(u"myserver.db"_s);
}
