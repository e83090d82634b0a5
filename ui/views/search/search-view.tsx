// Full-text search over the server's indexed transcripts. The last query and its hits live in the
// store, so coming back shows them; filters belong to one visit.
import { Filter, LoaderCircle, Search, X } from 'lucide-preact';
import { useRef, useState } from 'preact/hooks';
import { useLocation } from 'wouter-preact';
import { errorMessage } from '../../client/api-client';
import { Alert } from '../../components/alert';
import { EmptyState } from '../../components/empty-state';
import { Field } from '../../components/field';
import { PageHeader } from '../../components/page-header';
import { SearchField } from '../../components/search-field';
import { VirtualList } from '../../components/virtual-list';
import { useLive } from '../../components/use-live';
import { appStore, useAppStore } from '../../store/app-store';
import { search, searchSpeakers } from './api';
import { SearchHitCard } from './search-hit-card';
import type { SearchHit } from './types';

export const SEARCH_LIMIT = 50;
/** A card with a two-line text, its spacing included. */
const HIT_HEIGHT = 132;
const hitKey = (hit: SearchHit, i: number) => `${i}:${hit.document_id}:${hit.segment_index}:${hit.start}`;

export function countLine(total: number): string {
  return `${total} result${total === 1 ? '' : 's'} found`;
}

export function SearchView() {
  const [, navigate] = useLocation();
  const results = useAppStore((s) => s.searchResults);
  const total = useAppStore((s) => s.searchTotal);
  const lastQuery = useAppStore((s) => s.searchQuery);
  const [query, setQuery] = useState(() => appStore.getState().searchQuery);
  const [speaker, setSpeaker] = useState('');
  const [dateFrom, setDateFrom] = useState('');
  const [dateTo, setDateTo] = useState('');
  const [category, setCategory] = useState('');
  const [searching, setSearching] = useState(false);
  const [error, setError] = useState('');
  const [indexing, setIndexing] = useState(false);
  const [speakers, setSpeakers] = useState<string[]>([]);
  const [filtersOpen, setFiltersOpen] = useState(false);
  const speakersRef = useRef(speakers);
  speakersRef.current = speakers;
  const live = useLive();

  const run = async () => {
    if (query.trim() === '') return;
    setSearching(true);
    setError('');
    const store = appStore.getState();
    store.setSearchQuery(query);
    try {
      const answer = await search({
        q: query,
        speaker,
        date_from: dateFrom,
        date_to: dateTo,
        category,
        limit: SEARCH_LIMIT,
      });
      appStore.getState().setSearchResults(answer.results, answer.total);
      if (live()) setIndexing(answer.indexing);
      if (speakersRef.current.length === 0) {
        const names = await searchSpeakers();
        if (live()) setSpeakers(names);
      }
    } catch (failure) {
      console.error('Search failed:', failure);
      if (live()) setError(errorMessage(failure) || 'Search failed');
    } finally {
      if (live()) setSearching(false);
    }
  };

  const anyFilter = speaker !== '' || dateFrom !== '' || dateTo !== '' || category !== '';
  const canSearch = !searching && query.trim() !== '';

  return (
    <div class="mx-auto w-full max-w-5xl p-6">
      <PageHeader title="Search Transcripts" />
      <div class="flex gap-2">
        <SearchField
          label="Search query"
          placeholder="Search across all transcripts..."
          value={query}
          onInput={setQuery}
          onEnter={() => void run()}
        />
        <button
          type="button"
          disabled={!canSearch}
          class="flex items-center gap-2 rounded-lg bg-primary-600 px-4 py-2 text-sm font-medium text-white hover:bg-primary-700 disabled:opacity-50"
          onClick={() => void run()}
        >
          {searching ? <LoaderCircle size={16} class="animate-spin" /> : <Search size={16} />}
          Search
        </button>
        <button
          type="button"
          title="Filters"
          aria-label="Filters"
          aria-expanded={filtersOpen}
          class={`rounded-lg border p-2 ${
            filtersOpen
              ? 'border-primary-500 bg-primary-600/20 text-primary-300'
              : 'border-surface-600 text-surface-400 hover:bg-surface-800'
          }`}
          onClick={() => setFiltersOpen((open) => !open)}
        >
          <Filter size={16} />
        </button>
      </div>

      {filtersOpen && (
        <div class="mt-4 rounded-lg border border-surface-700 bg-surface-900 p-4">
          <div class="grid grid-cols-2 gap-4 lg:grid-cols-4">
            <label class="flex flex-col gap-1 text-sm text-surface-400">
              Speaker
              <Field as="select" focusOnMount value={speaker} onChange={(e) => setSpeaker(e.currentTarget.value)}>
                <option value="">All speakers</option>
                {speakers.map((name) => (
                  <option key={name} value={name}>
                    {name}
                  </option>
                ))}
              </Field>
            </label>
            <label class="flex flex-col gap-1 text-sm text-surface-400">
              From Date
              <Field type="date" value={dateFrom} onInput={(e) => setDateFrom(e.currentTarget.value)} />
            </label>
            <label class="flex flex-col gap-1 text-sm text-surface-400">
              To Date
              <Field type="date" value={dateTo} onInput={(e) => setDateTo(e.currentTarget.value)} />
            </label>
            <label class="flex flex-col gap-1 text-sm text-surface-400">
              Category
              <Field
                type="text"
                placeholder="Any category"
                value={category}
                onInput={(e) => setCategory(e.currentTarget.value)}
              />
            </label>
          </div>
          {anyFilter && (
            <button
              type="button"
              class="mt-3 flex w-full items-center gap-1 text-xs text-primary-400 hover:underline"
              onClick={() => {
                setSpeaker('');
                setDateFrom('');
                setDateTo('');
                setCategory('');
              }}
            >
              <X size={12} /> Clear filters
            </button>
          )}
        </div>
      )}

      {error !== '' && <Alert class="mt-4">{error}</Alert>}

      {indexing && (
        <p role="status" class="mt-4 text-sm text-amber-300">
          The server is still indexing older transcripts: some results may be missing.
        </p>
      )}

      {results.length > 0 && <p class="mt-6 text-sm text-surface-400">{countLine(total)}</p>}

      {results.length > 0 ? (
        <VirtualList
          class="mt-3"
          testId="search-hits"
          items={results}
          itemKey={hitKey}
          estimate={HIT_HEIGHT}
          renderItem={(hit) => (
            <div class="pb-3">
              <SearchHitCard hit={hit} onOpen={() => navigate(`/editorial/${hit.document_id}`)} />
            </div>
          )}
        />
      ) : (
        (lastQuery === '' || !searching) && (
          <EmptyState icon={Search}>
            <p>
              {lastQuery !== ''
                ? `No results found for "${lastQuery}"`
                : 'Enter a search query to find text across all transcripts'}
            </p>
          </EmptyState>
        )
      )}
    </div>
  );
}
