#include "tests/driver/fake_bluez_bus.h"

#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-id128.h>
#include <unistd.h>

#include <cerrno>

FakeBluezBus::FakeBluezBus(std::vector<FakeBluezDevice> devices) : m_devices(std::move(devices)) {}

FakeBluezBus::~FakeBluezBus() {
  m_stop = true;
  for (auto& t : m_threads) t.join();
}

int FakeBluezBus::open(sd_bus** bus) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -errno;
  {
    std::lock_guard lock(m_mutex);
    m_threads.emplace_back(&FakeBluezBus::serve, this, fds[1]);
  }
  sd_bus* client = nullptr;
  int r = sd_bus_new(&client);
  if (r < 0) {
    ::close(fds[0]);
    return r;
  }
  if ((r = sd_bus_set_fd(client, fds[0], fds[0])) < 0 || (r = sd_bus_start(client)) < 0) {
    sd_bus_unref(client);
    return r;
  }
  *bus = client;
  return 0;
}

void FakeBluezBus::serve(int fd) {
  sd_bus* server = nullptr;
  sd_id128_t id;
  if (sd_bus_new(&server) < 0) {
    ::close(fd);
    return;
  }
  sd_id128_randomize(&id);
  if (sd_bus_set_fd(server, fd, fd) < 0 || sd_bus_set_server(server, 1, id) < 0 ||
      sd_bus_add_object(server, nullptr, "/", &FakeBluezBus::onMessage, this) < 0 || sd_bus_start(server) < 0) {
    sd_bus_unref(server);
    return;
  }
  while (!m_stop) {
    const int r = sd_bus_process(server, nullptr);
    if (r < 0) break;  // the client closed its end
    if (r > 0) continue;
    if (sd_bus_wait(server, 50'000) < 0) break;
  }
  sd_bus_flush_close_unref(server);
}

int FakeBluezBus::onMessage(sd_bus_message* m, void* self, sd_bus_error*) {
  return static_cast<FakeBluezBus*>(self)->answer(m);
}

int FakeBluezBus::answer(sd_bus_message* m) {
  if (!sd_bus_message_is_method_call(m, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects")) return 0;
  ++m_calls;
  if (m_fail)
    return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.ServiceUnknown",
                                      "The name org.bluez was not provided by any .service files");
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  if (r < 0) return r;
  r = sd_bus_message_open_container(reply, 'a', "{oa{sa{sv}}}");
  // The adapter comes first, as bluetoothd lists it.
  r = r < 0 ? r : sd_bus_message_append(reply, "{oa{sa{sv}}}", "/org/bluez/hci0", 1, "org.bluez.Adapter1", 1, "Name", "s", "host");
  for (const auto& device : m_devices) {
    if (r < 0) break;
    r = sd_bus_message_open_container(reply, 'e', "oa{sa{sv}}");
    r = r < 0 ? r : sd_bus_message_append(reply, "o", device.path.c_str());
    r = r < 0 ? r : sd_bus_message_open_container(reply, 'a', "{sa{sv}}");
    r = r < 0 ? r : sd_bus_message_append(reply, "{sa{sv}}", "org.freedesktop.DBus.Properties", 0);
    r = r < 0 ? r : sd_bus_message_open_container(reply, 'e', "sa{sv}");
    r = r < 0 ? r : sd_bus_message_append(reply, "s", "org.bluez.Device1");
    r = r < 0 ? r : sd_bus_message_open_container(reply, 'a', "{sv}");
    if (device.address) r = r < 0 ? r : sd_bus_message_append(reply, "{sv}", "Address", "s", device.address->c_str());
    r = r < 0 ? r : sd_bus_message_append(reply, "{sv}", "Connected", "b", 0);
    if (device.name) {
      if (device.nameAsNumber)
        r = r < 0 ? r : sd_bus_message_append(reply, "{sv}", "Name", "u", 7u);
      else
        r = r < 0 ? r : sd_bus_message_append(reply, "{sv}", "Name", "s", device.name->c_str());
    }
    r = r < 0 ? r : sd_bus_message_append(reply, "{sv}", "Paired", "b", device.paired ? 1 : 0);
    r = r < 0 ? r : sd_bus_message_append(reply, "{sv}", "UUIDs", "as", 1, "00001101-0000-1000-8000-00805f9b34fb");
    r = r < 0 ? r : sd_bus_message_close_container(reply);  // a{sv}
    r = r < 0 ? r : sd_bus_message_close_container(reply);  // e sa{sv}
    r = r < 0 ? r : sd_bus_message_close_container(reply);  // a{sa{sv}}
    r = r < 0 ? r : sd_bus_message_close_container(reply);  // e oa{sa{sv}}
  }
  r = r < 0 ? r : sd_bus_message_close_container(reply);
  r = r < 0 ? r : sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r < 0 ? r : 1;
}
