/* A stand-in for the ALSA sequencer, loaded with LD_PRELOAD into a host that
 * will not start its audio engine without one (Qtractor opens the sequencer
 * for its MIDI engine). The test machines have no sound card and no
 * /dev/snd/seq: this gives the host a sequencer that opens, makes queues and
 * ports, and never delivers an event. Audio is untouched.
 *
 * Only the calls that take the sequencer handle are replaced; those on the
 * host's own info structures stay ALSA's. */
#include <alsa/asoundlib.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

/* The one handle: the host never looks inside it. */
static char handle[64];
/* A pipe whose read end never becomes readable: what the host polls for
 * incoming events. */
static int events[2] = { -1, -1 };
static int nextPort;

#define UNUSED(x) (void)(x)

int snd_seq_open(snd_seq_t** seq, const char* name, int streams, int mode)
{
    UNUSED(streams);
    UNUSED(mode);
    if (name != NULL && strcmp(name, "default") != 0)
        return -ENOENT;
    if (events[0] < 0 && pipe(events) != 0)
        return -errno;
    *seq = (snd_seq_t*)handle;
    return 0;
}

int snd_seq_poll_descriptors_count(snd_seq_t* seq, short direction)
{
    UNUSED(seq);
    UNUSED(direction);
    return 1;
}

int snd_seq_poll_descriptors(snd_seq_t* seq, struct pollfd* fds, unsigned int space, short direction)
{
    UNUSED(seq);
    if (space < 1)
        return 0;
    fds[0].fd = events[0];
    fds[0].events = direction;
    fds[0].revents = 0;
    return 1;
}

int snd_seq_create_simple_port(snd_seq_t* seq, const char* name, unsigned int caps, unsigned int type)
{
    UNUSED(seq);
    UNUSED(name);
    UNUSED(caps);
    UNUSED(type);
    return nextPort++;
}

int snd_seq_client_id(snd_seq_t* seq)
{
    UNUSED(seq);
    return 128;
}

int snd_seq_event_input(snd_seq_t* seq, snd_seq_event_t** event)
{
    UNUSED(seq);
    *event = NULL;
    return -EAGAIN;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
/* Queries of other clients and ports: there are none. */
#define FINDS_NONE(name, ...)                                                                                          \
    int name(snd_seq_t* seq, ##__VA_ARGS__) { return -ENOENT; }
FINDS_NONE(snd_seq_get_any_client_info, int client, snd_seq_client_info_t* info)
FINDS_NONE(snd_seq_get_any_port_info, int client, int port, snd_seq_port_info_t* info)
FINDS_NONE(snd_seq_query_next_client, snd_seq_client_info_t* info)
FINDS_NONE(snd_seq_query_next_port, snd_seq_port_info_t* info)
FINDS_NONE(snd_seq_query_port_subscribers, snd_seq_query_subscribe_t* subs)

/* Everything else succeeds and does nothing. */
#define SUCCEEDS(name, ...)                                                                                            \
    int name(snd_seq_t* seq, ##__VA_ARGS__) { return 0; }
SUCCEEDS(snd_seq_close)
SUCCEEDS(snd_seq_alloc_queue)
SUCCEEDS(snd_seq_drain_output)
SUCCEEDS(snd_seq_drop_input)
SUCCEEDS(snd_seq_drop_output)
SUCCEEDS(snd_seq_set_client_name, const char* name)
SUCCEEDS(snd_seq_free_queue, int queue)
SUCCEEDS(snd_seq_control_queue, int queue, int type, int value, snd_seq_event_t* event)
SUCCEEDS(snd_seq_delete_simple_port, int port)
SUCCEEDS(snd_seq_event_input_pending, int fetch)
SUCCEEDS(snd_seq_event_output, snd_seq_event_t* event)
SUCCEEDS(snd_seq_event_output_direct, snd_seq_event_t* event)
SUCCEEDS(snd_seq_get_port_info, int port, snd_seq_port_info_t* info)
SUCCEEDS(snd_seq_set_port_info, int port, snd_seq_port_info_t* info)
SUCCEEDS(snd_seq_get_queue_status, int queue, snd_seq_queue_status_t* status)
SUCCEEDS(snd_seq_get_queue_tempo, int queue, snd_seq_queue_tempo_t* tempo)
SUCCEEDS(snd_seq_set_queue_tempo, int queue, snd_seq_queue_tempo_t* tempo)
SUCCEEDS(snd_seq_set_queue_timer, int queue, snd_seq_queue_timer_t* timer)
SUCCEEDS(snd_seq_remove_events, snd_seq_remove_events_t* what)
SUCCEEDS(snd_seq_subscribe_port, snd_seq_port_subscribe_t* sub)
SUCCEEDS(snd_seq_unsubscribe_port, snd_seq_port_subscribe_t* sub)
#pragma GCC diagnostic pop
