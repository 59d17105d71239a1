/* hostres.h - numbered texts and pictures of the host's resource groups. */
#ifndef VYN_HOST_HOSTRES_H
#define VYN_HOST_HOSTRES_H

#ifdef __cplusplus
extern "C" {
#endif

void* resLoadStrings(const char* group);
const char* resGetString(void* table, int number);
void resFreeStrings(void* table);
void* resLoadImages(const char* group);
void* resGetImage(void* group, int number);
void resFreeImages(void* group);

#ifdef __cplusplus
}
#endif

#endif
