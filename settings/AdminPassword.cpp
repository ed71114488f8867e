/*
 * Keeps a salt and a password hash as a pair, checks typed passwords against it, and moves it to
 * and from an ini file as "salt:hash". Matches and Change both go through HashOf, so they agree on
 * the scheme. Change alters only the object in memory; Save must follow for the new password to
 * outlast the program.
 */
#include "settings/AdminPassword.h"

#include "platform/IniFile.h"
#include "settings/ProgramSettings.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace
{
// Changing this count makes hashes already stored, and FactoryHash, stop matching their passwords.
constexpr int Iterations = 20000;
const char *const Section = "ADMIN";
const char *const Key = "PasswordHash";

// Only lower-case digits pass, the form toHex produces and Matches compares character by
// character.
bool IsHex(const std::string &text, std::size_t length)
{
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}
} // namespace

// The factory password's hash; the password itself is not in the program.
const char *const AdminPassword::FactorySalt = "4ceeda71a061ea6a09";
const char *const AdminPassword::FactoryHash = "718f81eedda3073e30c059fee573e8443ffe06c49d0664d9ff88d4688f0e4036";

std::string AdminPassword::HashOf(const std::string &salt, const std::string &password)
{
    // The salt enters as its hex text, not as decoded bytes, and is mixed in again in each round.
    QByteArray digest = QByteArray::fromStdString(salt + password);
    for (int i = 0; i < Iterations; ++i)
        digest = QCryptographicHash::hash(digest + QByteArray::fromStdString(salt), QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

void AdminPassword::Load(const std::string &path)
{
    platform::IniFile file;
    file.Load(path);
    const std::string stored = file.ReadString(Section, Key, "");
    const auto colon = stored.find(':');
    if (colon == std::string::npos)
        return;
    const std::string storedSalt = stored.substr(0, colon);
    const std::string storedHash = stored.substr(colon + 1);
    if (storedSalt.empty() || storedSalt.size() > 64 ||
        storedSalt.find_first_not_of("0123456789abcdef") != std::string::npos || !IsHex(storedHash, 64))
        return;
    // Both parts are replaced together, after both passed the checks; each early return above
    // leaves the pair already held.
    salt = storedSalt;
    hash = storedHash;
}

bool AdminPassword::Save(const std::string &path) const
{
    platform::IniFile file;
    // Loaded first so that other entries of the file are written back with the new one.
    file.Load(path);
    file.WriteString(Section, Key, StoredForm());
    return file.Save(path);
}

bool AdminPassword::Matches(const std::string &typed) const
{
    const std::string candidate = HashOf(salt, typed);
    // Compare every byte so the time taken does not tell how much matched.
    unsigned char difference = candidate.size() == hash.size() ? 0 : 1;
    for (std::size_t i = 0; i < candidate.size() && i < hash.size(); ++i)
        difference |= static_cast<unsigned char>(candidate[i] ^ hash[i]);
    return difference == 0;
}

void AdminPassword::Change(const std::string &newPassword)
{
    QByteArray randomSalt(16, Qt::Uninitialized);
    // Four 32-bit numbers fill the 16 bytes, giving a salt of 32 hex digits.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(randomSalt.data()), 4);
    salt = randomSalt.toHex().toStdString();
    hash = HashOf(salt, newPassword);
}

std::string AdminPasswordPath()
{
    return ExecutableFolder() + "AdminPassword.ini";
}
