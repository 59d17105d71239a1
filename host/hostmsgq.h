/* hostmsgq.h - message queues for request windows. */
#ifndef VYN_HOST_HOSTMSGQ_H
#define VYN_HOST_HOSTMSGQ_H

#ifdef __cplusplus
extern "C" {
#endif

/* A queue for `count` messages of `size` bytes (the operators pass 10, 44, 0).
 * The operator puts it into its RequestRecord and never deletes it. */
void* msgQCreate(int count, int size, int flags);

#ifdef __cplusplus
}
#endif

#endif
