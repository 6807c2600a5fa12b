/*
 * Hands a list of files to the first MPRIS media player found on the session bus and reports that
 * player's name. The player's name is its Identity property, or the service name without the MPRIS
 * prefix if Identity is empty. A player that keeps a track list gets one TrackList.AddTrack call
 * per file, each placed after the list's current last track. A player without a track list gets
 * only the first file, through Player.OpenUri. No running player gives nullopt, and an empty file
 * list gives the name without touching the player.
 */
#include "gui/media_player.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QUrl>

#include "gui/qt_text.h"

namespace tunbrix {

namespace {

const QString kPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");

// Takes the first name with the MPRIS prefix in the order the bus lists them; a bus that is not
// connected, or a failed name query, counts as no player.
std::optional<QString> FirstPlayer(const QDBusConnection &bus) {
  if (!bus.isConnected() || !bus.interface()) return std::nullopt;
  const QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
  if (!names.isValid()) return std::nullopt;
  for (const QString &name : names.value()) {
    if (name.startsWith(kPrefix)) return name;
  }
  return std::nullopt;
}

// The last track of the player's list, after which a file is appended;
// NoTrack (the start) for an empty list.
QDBusObjectPath LastTrack(const QString &service, QDBusConnection &bus) {
  QDBusInterface properties(service, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), bus);
  const QDBusReply<QDBusVariant> reply = properties.call(
      QStringLiteral("Get"), kPrefix + QStringLiteral("TrackList"), QStringLiteral("Tracks"));
  QList<QDBusObjectPath> tracks;
  // Properties.Get wraps the array of object paths in a variant. A failed call leaves the list
  // empty, so the file goes to the start of the list.
  if (reply.isValid()) reply.value().variant().value<QDBusArgument>() >> tracks;
  return tracks.isEmpty() ? QDBusObjectPath(kPath + QStringLiteral("/TrackList/NoTrack"))
                          : tracks.back();
}

QString UriOf(const WideString &file) {
  // The URI is percent-encoded UTF-8, so paths with spaces or non-ASCII letters reach the player
  // intact.
  return QString::fromUtf8(QUrl::fromLocalFile(ToQt(file)).toEncoded());
}

} // namespace

WideString EnqueuedText(const WideString &player) { return u"Enqueued in " + player; }

std::optional<WideString> CMprisPlayer::Enqueue(const std::vector<WideString> &files) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  const std::optional<QString> service = FirstPlayer(bus);
  if (!service) return std::nullopt;
  // chopped(1) drops the prefix's trailing dot, which leaves the root interface name.
  QDBusInterface root(*service, kPath, kPrefix.chopped(1), bus);
  QString identity = root.property("Identity").toString();
  // The service "org.mpris.MediaPlayer2.x", for example, is named "x".
  if (identity.isEmpty()) identity = service->mid(kPrefix.size());
  if (files.empty()) return FromQt(identity);
  if (root.property("HasTrackList").toBool()) {
    QDBusInterface tracks(*service, kPath, kPrefix + QStringLiteral("TrackList"), bus);
    for (const WideString &file : files) {
      // The last track is asked for again for each file, so the files keep their order. The final
      // false tells AddTrack not to make the new track current.
      tracks.call(QStringLiteral("AddTrack"), UriOf(file),
                  QVariant::fromValue(LastTrack(*service, bus)), false);
    }
  } else {
    QDBusInterface player(*service, kPath, kPrefix + QStringLiteral("Player"), bus);
    player.call(QStringLiteral("OpenUri"), UriOf(files.front()));
  }
  return FromQt(identity);
}

} // namespace tunbrix
