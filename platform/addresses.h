#pragma once
// The workstation's own IPv4 addresses, replaceable so that tests can play other machines.
#include <string>
#include <vector>

namespace platform {

class AddressSource {
public:
    virtual ~AddressSource() = default;
    // Dotted IPv4 addresses in the order the system gives them.
    virtual std::vector<std::string> addresses() const = 0;
};

// Host name resolution plus the interfaces' addresses, duplicates removed.
std::vector<std::string> systemAddresses();

const AddressSource& addressSource();
void setAddressSource(const AddressSource* source);   // nullptr restores the system source

class FixedAddresses : public AddressSource {
public:
    explicit FixedAddresses(std::vector<std::string> a) : a_(std::move(a)) {}
    std::vector<std::string> addresses() const override { return a_; }
    void set(std::vector<std::string> a) { a_ = std::move(a); }
private:
    std::vector<std::string> a_;
};

}  // namespace platform
