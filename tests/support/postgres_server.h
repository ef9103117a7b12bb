// A real PostgreSQL 15 server started by a test in a folder of its own, on a
// unix socket there and a free loopback port, with a database "kestrome"
// owned by an ordinary role of that name (a password for TCP, none on the
// socket); stopped at the end. Run as root, the server runs as nobody.
#pragma once

#include <string>

namespace testsupport {

class PostgresServer {
public:
    static constexpr const char* kPassword = "pg-Secret-42";

    // Creates the cluster in dir/pg and starts the server.
    explicit PostgresServer(const std::string& dir);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Empty when the server runs; otherwise why it does not.
    const std::string& Trouble() const { return trouble_; }
    // postgresql:///kestrome?host=SOCKET-DIR&port=PORT&user=kestrome
    std::string SocketUri() const;
    // postgresql://kestrome:PASSWORD@127.0.0.1:PORT/kestrome
    std::string TcpUri(const std::string& password = kPassword) const;

    bool Start();
    bool Stop();
    // Runs sql as the database's superuser; the rows, one per line, columns
    // joined with '|'.
    std::string Query(const std::string& sql, const std::string& database = "kestrome") const;

private:
    std::string dir_;
    int port_;
    std::string trouble_;
};

}  // namespace testsupport
