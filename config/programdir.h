#pragma once

#include <QString>
#include <QStringList>

// Where the program keeps "Rimelko.ini", "RiWin.ini", the embedded database folder and every
// relative directory setting. A program run from its build folder, a copied folder or a network
// share keeps all of it beside the executable; a program installed into the prefix it was built
// for cannot write there, so it uses the user's configuration folder instead.
namespace programdir {

struct Inputs
{
    QString executableDir;      // the folder of the running executable
    QStringList installBinDirs; // the bin folders of the install prefixes the build is for
    QString systemConfigDir;    // holds the administrator's family "Rimelko.ini", if any
    QString userConfigHome;     // $XDG_CONFIG_HOME; empty or relative means ~/.config
    QString homeDir;            // the user's home folder
};

struct Choice
{
    QString dir;            // the program directory, ending with "/"; empty on error
    bool installed = false; // dir is the per-user folder
    bool copiedSystemIni = false;
    QString error; // why there is no program directory
};

// The rule itself, on the given inputs. For an installed program it creates the per-user folder
// (mode 0700) and copies the system "Rimelko.ini" there when the folder has none yet.
Choice choose(const Inputs& inputs);

// The inputs of this run: the running executable, the prefixes baked in at build time,
// /etc/tavolin, and the environment.
Inputs systemInputs();

} // namespace programdir
