// The views of the search domain, as the route table loads them.
export { SearchView } from './search-view';
