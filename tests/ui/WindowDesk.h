#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QTemporaryDir>
#include <QTest>

#include "FileRegistry.h"
#include "MainForm.h"
#include "PendingDeliveries.h"
#include "StoredPassword.h"
#include "TavrinReserveGuestDM.h"
#include "TestServer.h"

namespace selvo::ui::test {

using selvo::test::StoredPassword;

// The program on a fresh test database, filled by `prepare`: settings (work mode 0) beside a stand-in
// executable, the data module and the main window made as start-up makes them, then shown. The settings
// name the server's port, or `port` (a relay's in front of the server).
class WindowDesk final
{
public:
    // The window keeps its outstanding deliveries under stateHome, by default a folder of its own; the
    // settings name port instead of the test server's when one is given.
    explicit WindowDesk(const std::function<void(selvo::test::TestDatabase&)>& prepare,
                        std::optional<int> port = std::nullopt, const QString& stateHome = {})
        : m_registry(m_dir.filePath("registry.ini").toStdString())
    {
        qputenv("XDG_STATE_HOME", (stateHome.isEmpty() ? m_dir.filePath("state") : stateHome).toLocal8Bit());
        prepare(m_db);
        const selvo::test::ServerAddress& server = m_db.Server();
        std::ofstream ini(m_dir.filePath("Selvo.ini").toStdString(), std::ios::binary);
        m_installation = {server.Host, port.value_or(server.Port), m_db.Name()};
        ini << "[Database]\r\nHostName=" << server.Host << "\r\nDatabaseName=" << m_db.Name()
            << "\r\nPort=" << port.value_or(server.Port) << "\r\nUsername=" << server.User
            << "\r\nPassword=" << StoredPassword(server.Password) << "\r\n[Options]\r\nMode=0\r\n";
        ini.close();
        Start();
    }

    // The program ends and starts again on the same database and settings.
    void Restart()
    {
        Form->close();
        Form.reset();
        Dm.reset();
        Start();
    }

    ~WindowDesk()
    {
        Form->close();
        Form.reset();
        Dm.reset();
    }

    WindowDesk(const WindowDesk&) = delete;
    WindowDesk& operator=(const WindowDesk&) = delete;

    template <typename T = QWidget> T* Child(const char* name) const
    {
        T* child = Form->findChild<T*>(QString::fromLatin1(name));
        if (child == nullptr) {
            qFatal("no control %s", name);
        }
        return child;
    }

    std::string Value(const std::string& sql) { return m_db.Scalar(sql).value_or(""); }
    // The installation its outstanding list records: the settings' server and port, the database.
    const workflows::PendingInstallation& Installation() const { return m_installation; }
    selvo::test::TestDatabase& Db() { return m_db; }

    std::unique_ptr<data::TTavrinReserveGuestDM> Dm;
    std::unique_ptr<TMainForm> Form;

private:
    void Start()
    {
        Dm = std::make_unique<data::TTavrinReserveGuestDM>();
        Form =
            std::make_unique<TMainForm>(*Dm, std::filesystem::path(m_dir.filePath("Selvo").toStdString()), m_registry);
        Form->ShowCentred();
        if (!QTest::qWaitForWindowActive(Form.get())) {
            qFatal("the main window did not become active");
        }
    }

    QTemporaryDir m_dir;
    selvo::test::TestDatabase m_db;
    FileRegistry m_registry;
    workflows::PendingInstallation m_installation;
};

} // namespace selvo::ui::test
