// Helpers for the singly linked lists of page analysis: a stable sort (equal
// keys keep their order) and appending at the tail.
#pragma once

namespace qel {

// Stable merge sort of a list linked through next; less(a, b) orders it.
template <typename T, typename Less>
T* ListSortStable(T* head, Less&& less) {
    if (head == nullptr || head->next == nullptr) {
        return head;
    }
    T* slow = head;
    T* fast = head->next;
    while (fast != nullptr && fast->next != nullptr) {
        slow = slow->next;
        fast = fast->next->next;
    }
    T* second = slow->next;
    slow->next = nullptr;
    T* a = ListSortStable(head, less);
    T* b = ListSortStable(second, less);
    T* out = nullptr;
    T** tail = &out;
    while (a != nullptr && b != nullptr) {
        if (less(b, a)) {
            *tail = b;
            b = b->next;
        } else {
            *tail = a;
            a = a->next;
        }
        tail = &(*tail)->next;
    }
    *tail = a != nullptr ? a : b;
    return out;
}

// Appends list (which may be empty) at the end of *head.
template <typename T>
void ListAppend(T** head, T* list) {
    while (*head != nullptr) {
        head = &(*head)->next;
    }
    *head = list;
}

}  // namespace qel
