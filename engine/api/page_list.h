// The client's page list: pages counted from 1 inside the engine (0 meaning
// the last), at most 999 of them.
#pragma once

#include <cstdint>

#include "api/client_record.h"
#include "api/page_record.h"

namespace qel {

constexpr uint16_t kClientMaxPages = 999;

// Inserts at position (1-based, clamped; 0 appends) and gives the page the
// client's illegible character, pending. kPageListFull at 999 pages.
Status ClientPageAdd(ClientRecord* client, PageRecord* page, uint16_t position);
PageRecord* ClientPageGet(const ClientRecord* client, uint16_t n);
Status ClientPageRemove(ClientRecord* client, PageRecord* page);
uint16_t ClientPageCount(const ClientRecord* client);

}  // namespace qel
