// Start-up wiring of the page: nothing else lives here.
console.log('Quorin Reader');
