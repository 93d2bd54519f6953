// The tests' helpers for kinetra-cli: the program run as a process, the files it is given,
// and readers of what it writes.
#pragma once

#include "cli/compare/compare.h"
#include "cli/model/run.h"
#include "cli/report/formats.h"
#include "folders.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

struct Outcome {
    int exitCode;
    QByteArray out, err;
};

// Runs kinetra-cli with `args`, without a display unless `env` gives one, and without the
// user's NO_COLOR; or, where `command` is given, that command (a wrapper of the program).
inline Outcome Cli(const QStringList& args, const QStringList& env = {},
                   const QStringList& command = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove("DISPLAY");
    e.remove("WAYLAND_DISPLAY");
    e.remove("QT_QPA_PLATFORM"); // the tests' own offscreen platform would count as a display
    e.remove("NO_COLOR");
    for (const QString& kv : env)
        e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(e);
    if (command.isEmpty())
        p.start(KINETRA_CLI, args);
    else
        p.start(command.front(), command.mid(1));
    p.waitForFinished(120000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// compare's table of a comparison.
inline std::string CompareTable(const kinetra::CompareReport& report) {
    return kinetra::FindFormat(kinetra::CompareFormats(), "table")->write(report);
}

// The environment that preloads the tests' stand-in for parts of the system into the program,
// doing what `what` asks (see test_preload.cpp).
inline QStringList Preloaded(const char* what) {
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    return {QString(what) + "=1", QString("LD_PRELOAD=") + KINETRA_PRELOAD,
            "ASAN_OPTIONS=" + QString(asan) + (asan.isEmpty() ? "" : ":") +
                "verify_asan_link_order=0"};
}

// An image file of `megabytes` in `dir`: filled with data, or sparse (it reads without a
// sector of the disk underneath).
inline QString ImageFile(const QTemporaryDir& dir, const char* name, int megabytes, bool filled) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    if (!filled)
        return f.resize(qint64(megabytes) * 1024 * 1024) ? path : QString();
    const QByteArray mb(1024 * 1024, 'k');
    for (int i = 0; i < megabytes; ++i)
        if (f.write(mb) != mb.size())
            return {};
    return path;
}

inline QJsonObject TestIn(const QByteArray& json, const QString& key) {
    for (const QJsonValue& t : QJsonDocument::fromJson(json).object()["tests"].toArray())
        if (t.toObject()["test"].toString() == key)
            return t.toObject();
    return {};
}

// The fields of one CSV line, quotes honoured.
inline QStringList CsvFields(const QByteArray& line) {
    QStringList fields{""};
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.append("");
        else
            fields.last() += c;
    }
    return fields;
}

// A run record of the given single results per test key, as --record writes them: in four
// processes of equal runs. A key "cpu x8" is the test on 8 threads.
// `waitShares`: what other work took of each of the four processes' runs (none: not said).
inline QString Record(const QTemporaryDir& dir, const char* name,
                      const std::vector<std::pair<const char*, std::vector<double>>>& tests,
                      const std::vector<double>& waitShares = {}) {
    QJsonArray list;
    for (const auto& [test, results] : tests) {
        const QStringList parts = QString(test).split(" x");
        const QString key = parts[0];
        const int threads = parts.size() > 1 ? parts[1].toInt() : 1;
        QJsonArray values, processRuns;
        double sum = 0;
        for (double r : results) {
            values.append(r);
            sum += r;
        }
        for (int p = 0; p < 4; ++p)
            processRuns.append(int(results.size() / 4 + (p < int(results.size() % 4))));
        QJsonObject entry{{"test", key},       {"threads", threads},
                          {"ran", true},       {"average", sum / double(results.size())},
                          {"results", values}, {"process_runs", processRuns}};
        if (!waitShares.empty()) {
            QJsonArray shares;
            for (double w : waitShares)
                shares.append(w);
            entry["process_wait_shares"] = shares;
        }
        list.append(entry);
    }
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QJsonDocument(QJsonObject{{"format_version", 2}, {"tests", list}}).toJson());
    return path;
}

// What an SVG picture of the memory curve holds: per group id, its circles, lines and texts.
struct SvgGroups {
    std::map<QString, int> circles, lines, texts;
    bool wellFormed = false;
};
inline SvgGroups GroupsOf(const QByteArray& svg) {
    SvgGroups g;
    QXmlStreamReader xml(svg);
    QStringList open;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            if (name == "g")
                open.append(xml.attributes().value("id").toString());
            const QString in = open.isEmpty() ? "" : open.last();
            if (name == "circle")
                ++g.circles[in];
            else if (name == "line")
                ++g.lines[in];
            else if (name == "text")
                ++g.texts[in];
        } else if (xml.isEndElement() && xml.name().toString() == "g") {
            open.removeLast();
        }
    }
    g.wellFormed = !xml.hasError();
    return g;
}

// A machine of version 1.3, Linux 6.1 and the performance governor, with this processor,
// display platform and refresh rate.
inline kinetra::MachineInfo TestMachine(const char* cpu, const char* display,
                                        double refreshHz = 0) {
    kinetra::MachineInfo m;
    m.version = "1.3";
    m.facts.cpuModel = cpu;
    m.facts.kernel = "6.1";
    m.facts.governors = "performance";
    m.platform = display;
    m.refreshHz = refreshHz;
    return m;
}

// The processes `pid` started that are running now (none once it has ended).
inline std::vector<pid_t> ChildrenOf(qint64 pid) {
    QFile f(QString("/proc/%1/task/%1/children").arg(pid));
    std::vector<pid_t> children;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& p : f.readAll().split(' '))
            if (!p.trimmed().isEmpty())
                children.push_back(pid_t(p.trimmed().toInt()));
    return children;
}

// One fixed record, which every reporter writes.
struct FixedRecord {
    std::vector<kinetra::TestReport> tests;
    kinetra::MachineInfo machine = TestMachine("Test CPU", "none");
    FixedRecord() {
        kinetra::TestReport cpu;
        cpu.info = &kinetra::kTestInfo[0];
        cpu.ran = true;
        cpu.runs = 6;
        cpu.results = {100, 110, 120, 130, 140, 150};
        cpu.average = 125;
        cpu.reference = 133;
        cpu.score = 93;
        cpu.sustained = 120;
        cpu.spanSeconds = 0.5;
        cpu.waitShare = 0.001;
        kinetra::TestReport disk;
        disk.info = &kinetra::kTestInfo[3];
        disk.message = "Drive not Ready.";
        tests = {cpu, disk};
    }
    kinetra::RunDescription Run(double endedSeconds = 0) const {
        return {tests, machine, {}, {}, endedSeconds, 0, {}};
    }
};
