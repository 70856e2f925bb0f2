/*
 * Adds, finds and removes pages in a client's ordered list. Callers count pages from 1 and the
 * list from 0, so positions are converted here, and a page that joins takes over the client's
 * illegible character.
 */
#include "api/page_list.h"

#include "api/line_text.h"
#include "api/page_store_status.h"

namespace qel {

Status ClientPageAdd(ClientRecord* client, PageRecord* page, uint16_t position) {
    uint16_t count = ClientPageCount(client);
    if (count >= kClientMaxPages) {
        return kPageListFull;
    }
    uint16_t index = count;
    // Position 3 in a list of 5 gives index 2; positions 0, 6 or 9 keep index 5 and append.
    if (position != 0 && position - 1 < count) {
        index = static_cast<uint16_t>(position - 1);
    }
    Status st = ArrayListInsert(client->pages, index, page);
    if (st != kOk) {
        return st;
    }
    client->modified = 1;
    page->locate_status = kLocateNone;
    page->recognize_status = kRecognizeNone;
    page->illegible = client->illegible;
    page->client_illegible = client->illegible;
    page->client = client;
    page->job_client = client;
    // The texts are not touched here; PageLock writes the character into them once the lists are
    // in memory.
    page->flags2 |= kPageIllegiblePending;
    return kOk;
}

PageRecord* ClientPageGet(const ClientRecord* client, uint16_t n) {
    uint16_t count = ClientPageCount(client);
    if (count == 0 || n > count) {
        return nullptr;
    }
    uint16_t index = n == 0 ? static_cast<uint16_t>(count - 1) : static_cast<uint16_t>(n - 1);
    return ListItem<PageRecord>(client->pages, index);
}

Status ClientPageRemove(ClientRecord* client, PageRecord* page) {
    uint16_t index = 0;
    if (!ArrayListFind(client->pages, page, &index)) {
        // A page that is not listed leaves the client unmodified.
        return kOk;
    }
    Status st = ArrayListDelete(client->pages, index);
    client->modified = 1;
    return st;
}

uint16_t ClientPageCount(const ClientRecord* client) {
    return ListCount(client->pages);
}

}  // namespace qel
