#pragma once

#include <QStringList>
#include <QTest>

// The cases of an import beside another list, shared by every way in (the window, the admin
// tool): the other list keeps every member whatever the import does to its own, and a list over
// the maximum size goes into parts, never over a list that is there.
inline void addListImportCases()
{
    using namespace Qt::StringLiterals;
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("maxCount");
    QTest::addColumn<bool>("partThere");       // a list "Lista 2" made by hand before the import
    QTest::addColumn<QStringList>("expected"); // "LIST=address,..." of every list, by name
    const QString other = u"Toinen=t1@x.fi,t2@x.fi,t3@x.fi"_s;
    QTest::newRow("replaced") << true << 100 << false
                              << QStringList{u"Lista=a@x.fi,b@x.fi,c@x.fi"_s, other};
    QTest::newRow("appended") << false << 100 << false
                              << QStringList{u"Lista=a@x.fi,b@x.fi,c@x.fi,vanha@x.fi"_s, other};
    QTest::newRow("replaced and split")
        << true << 2 << false
        << QStringList{u"Lista 1=a@x.fi,b@x.fi"_s, u"Lista 2=c@x.fi"_s, other};
    QTest::newRow("appended and split")
        << false << 2 << false
        << QStringList{u"Lista 1=a@x.fi,vanha@x.fi"_s, u"Lista 2=b@x.fi,c@x.fi"_s, other};
    QTest::newRow("split onto a list there already")
        << true << 2 << true << QStringList{u"Lista=vanha@x.fi"_s, u"Lista 2=x@x.fi"_s, other};
}
