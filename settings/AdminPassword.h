#pragma once
#include <string>

// The administrator password that unlocks the advanced 3D-sensor settings. Only a salted, iterated
// SHA-256 hash is kept, in AdminPassword.ini beside the executable; without that file the factory
// password applies. Not thread-safe; UI thread only.
class AdminPassword
{
public:
    // Loads the stored hash; a missing or malformed file leaves the factory password.
    void Load(const std::string &path);
    bool Save(const std::string &path) const;

    bool Matches(const std::string &typed) const;
    // Replaces the password with a new one under a fresh random salt.
    void Change(const std::string &newPassword);

    // "salt:hash" in hex, as stored.
    std::string StoredForm() const { return salt + ":" + hash; }

    static std::string HashOf(const std::string &salt, const std::string &password);

private:
    std::string salt = FactorySalt;
    std::string hash = FactoryHash;

    static const char *const FactorySalt;
    static const char *const FactoryHash;
};

std::string AdminPasswordPath();
