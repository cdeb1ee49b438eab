#pragma once

// The base of the data-access objects of the settings database. Each one answers NO and does
// nothing unless a subclass replaces it.
class DaoBase {
public:
    virtual ~DaoBase() = default;

    virtual bool createTable() { return false; }
    virtual bool alterTable() { return false; }
    virtual bool initTable() { return false; }
};
