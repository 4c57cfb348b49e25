#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <initializer_list>
#include <utility>

// A null value unsets the variable; an empty one sets it to the empty string.
inline void setVariable(const char *name, const QByteArray &value)
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

// Remembers environment variables, set or not, and puts them back as they were.
class SavedEnvironment {
public:
    void save(std::initializer_list<const char *> names)
    {
        saved_.clear();
        for (const char *name : names)
            saved_.append({name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
    }
    void restore() const
    {
        for (const auto &[name, value] : saved_)
            setVariable(name, value);
    }

private:
    QList<std::pair<const char *, QByteArray>> saved_;
};
