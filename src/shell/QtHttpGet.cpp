/*
 * Fetches a page over plain HTTP with a blocking socket: the URL is checked, the request is sent,
 * the answer is gathered until the server closes, and its body is cut out. Every failure handled
 * here gives an empty string, which looks the same as an empty body.
 */
#include "QtHttpGet.h"

#include "shell/QtLook.h"
#include "shell/WebSite.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QUrl>

namespace lumarsel {
namespace {

// Names under .invalid never resolve (RFC 6761): a request to one fails at
// once, without asking any name server.
bool Reserved_Invalid(const QString& host) {
    return host.compare("invalid", Qt::CaseInsensitive) == 0 ||
           host.endsWith(".invalid", Qt::CaseInsensitive);
}

QByteArray Host_Header(const QUrl& url) {
    const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    return url.port() < 0 ? host : host + ":" + QByteArray::number(url.port());
}

QByteArray Request(const QUrl& url) {
    // Full encoding keeps spaces out of the request line, where they separate the parts.
    const QByteArray target =
        url.path(QUrl::FullyEncoded).toLatin1() +
        (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded).toLatin1() : QByteArray());
    return "GET " + (target.isEmpty() ? QByteArray("/") : target) + " HTTP/1.0\r\n" +
           "Host: " + Host_Header(url) + "\r\n" + "Accept: " + Version_Query_Accept + "\r\n" +
           "User-Agent: Lumarsel/" + Program_Version + "\r\n\r\n";
}

// The body of an answer with a success status; empty otherwise.
std::string Body_Of(const QByteArray& answer) {
    const qsizetype end_of_head = answer.indexOf("\r\n\r\n");
    if (end_of_head < 0) return {};
    // "HTTP/1.1 200 OK" splits so that the code is the second part; a 301 is refused below, so
    // redirects are not followed.
    const QList<QByteArray> status = answer.left(answer.indexOf("\r\n")).split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/")) return {};
    bool number = false;
    const int code = status[1].toInt(&number);
    if (!number || code < 200 || code > 299) return {};
    return answer.mid(end_of_head + 4).toStdString();
}

} // namespace

std::string QtHttpGet::Get(const std::string& url_text) {
    const QUrl url(Q(url_text));
    if (!url.isValid() || url.scheme() != "http" || url.host().isEmpty() ||
        Reserved_Invalid(url.host()))
        return {};
    // Connecting and reading share this deadline: after 2 of 5 seconds spent connecting, 3 remain.
    const QDeadlineTimer deadline(time_limit_.count());
    QTcpSocket socket;
    socket.connectToHost(url.host(), static_cast<quint16>(url.port(80)));
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return {};
    socket.write(Request(url));
    // HTTP/1.0: the server sends the whole answer and closes.
    QByteArray answer;
    for (;;) {
        const bool more = socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        // Read even when the wait failed, since the last bytes may arrive with the close.
        answer += socket.readAll();
        // The head counts too: with the default limit 65536 bytes pass and 65537 do not.
        if (static_cast<size_t>(answer.size()) > size_limit_) return {};
        if (more) continue;
        // Only the server's close marks a complete answer; after a timeout the part received is
        // dropped.
        if (socket.error() != QAbstractSocket::RemoteHostClosedError) return {};
        break;
    }
    return Body_Of(answer);
}

} // namespace lumarsel
